/*
 * Builds the panel's two tabs, a table of edges and a drawing, and keeps both in step with the
 * form's KAO and FO fields. A change in either field restarts a short timer; when it runs out, the
 * texts are parsed into a local graph, the table is refilled and the drawing is marked stale, to
 * be laid out once it is in sight. Changes of reliabilities, importances or terminals only refresh
 * cells and colours. The importance calculation runs on a worker with its own copy of the query,
 * holds the form meanwhile, and hands its result to the form on the GUI thread.
 */
#include "ui/GraphPanel.h"

#include "graph/GraphOperations.h"
#include "reliability/KTerminal.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"
#include "ui/GraphLook.h"
#include "ui/ReliabilityUnit.h"

#include <QCheckBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <set>

namespace {

// The graph of KAO and FO alone, when they form one; the reliabilities are the form's business.
std::optional<rel::Graph> FieldsGraph(const TMainForm& form, QString* problem) {
    try {
        // The form's reliabilities are not read here, so a half-typed p does not empty the table;
        // the fixed "0" and point also make the form's decimal separator irrelevant.
        rel::Graph G = rel::ReadGraphText(form.EditKAO->text().toStdString(),
                                          form.EditFO->text().toStdString(), "0", '.');
        // Texts can parse as numbers and still not describe a graph, so this second test is
        // needed. Both kinds of failure return no graph and fill in problem, which is left
        // untouched on success.
        if (rel::CheckGraph(G) == rel::GraphVerdict::Rejected) {
            *problem = "KAO and FO are not a graph: " +
                       QString::fromStdString(rel::ConventionError(G).value_or(""));
            return std::nullopt;
        }
        return G;
    } catch (const rel::ConversionError& e) {
        *problem = "KAO and FO are not a graph: " + QString::fromStdString(e.what());
        return std::nullopt;
    }
}

} // namespace

// The bracket opened in the first piece is closed only in the last, so that a remark on the bound
// can come between them. Without one the text begins "Criticality for this query (unreliability
// 5.926686e-01): the higher", for example.
QString ImportanceNote(const rel::ImportanceResult& result, char separator) {
    QString note = "Criticality for this query (unreliability " +
                   QString::fromStdString(rel::FormatScientific(result.unreliability, separator));
    if (const std::string pinched = rel::PinchedMeasuresNote(result); !pinched.empty())
        note += "; " + QString::fromStdString(pinched);
    return note + "): the higher, the more the query depends on the link.";
}

// Creates the widgets first, then the connections, and reads the form last, because Refresh uses
// the table, the note, the timer and the drawing stack.
GraphPanel::GraphPanel(TMainForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName("GraphPanel");
    setMinimumWidth(380);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("GraphTabs");

    auto* edgesPage = new QWidget;
    table_ = new QTableView;
    table_->setObjectName("EdgeTable");
    model_ = new EdgeTableModel(form, this);
    table_->setModel(model_);
    // The ends share what the numbers leave: a criticality in scientific form (5.926686e-01)
    // would not fit a quarter of the panel.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // These two settings must follow setModel, since a column's mode can be set only once the
    // column exists, and must follow the general Stretch, which would overwrite them.
    for (int column : {2, 3})
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* add = new QPushButton("Add edge");
    add->setObjectName("AddEdge");
    auto* remove = new QPushButton("Remove edge");
    remove->setObjectName("RemoveEdge");
    oneReliability_ = new QPushButton("One reliability for every edge");
    oneReliability_->setObjectName("OneReliability");
    oneReliability_->setToolTip("Forget the edges' own reliabilities and use the Edge "
                                "reliability field for every edge (Edit > Undo takes it back).");
    importance_ = new QPushButton("Link importance");
    importance_->setObjectName("ImportanceButton");
    importance_->setToolTip("Which link to reinforce: the criticality of every edge for the "
                            "query in the form (s, t and any more terminals, the bound and the "
                            "reliabilities), from one "
                            "pass over its decision diagram.");
    note_ = new QLabel;
    note_->setObjectName("EdgeNote");
    note_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(importance_);
    auto* edgesLayout = new QVBoxLayout(edgesPage);
    edgesLayout->addWidget(table_);
    edgesLayout->addLayout(buttons);
    edgesLayout->addWidget(oneReliability_);
    edgesLayout->addWidget(note_);
    tabs_->addTab(edgesPage, "Edges");

    drawingStack_ = new QStackedWidget;
    view_ = new GraphView(form);
    notice_ = new QLabel;
    notice_->setObjectName("DrawingNotice");
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    // The stack shows either the drawing or the notice that explains its absence; RefreshDrawing
    // switches between them.
    drawingStack_->addWidget(view_);
    drawingStack_->addWidget(notice_);
    heat_ = new QCheckBox("Colour links by criticality");
    heat_->setObjectName("ImportanceColours");
    heat_->setToolTip("Once \"Link importance\" has run: red and wide for the links the query "
                      "depends on most.");
    more_ = new QLineEdit;
    more_->setObjectName("MoreTerminals");
    more_->setPlaceholderText("Shift+click vertices, or type them: 5, 9");
    more_->setToolTip("Terminals besides s and t, separated by commas (names or numbers). With "
                      "any, Calculate gives the probability that every pair of the terminals is "
                      "joined by a path of at most D working edges.");
    auto* moreLabel = new QLabel("More terminals:");
    moreLabel->setBuddy(more_);
    auto* moreRow = new QHBoxLayout;
    moreRow->setContentsMargins(4, 0, 4, 0);
    moreRow->addWidget(moreLabel);
    moreRow->addWidget(more_, 1);
    auto* drawingPage = new QWidget;
    auto* drawingLayout = new QVBoxLayout(drawingPage);
    drawingLayout->setContentsMargins(0, 0, 0, 0);
    drawingLayout->addWidget(drawingStack_);
    drawingLayout->addLayout(moreRow);
    drawingLayout->addWidget(heat_);
    // Being added second gives this tab index 1, the number RefreshDrawing tests for. A tab
    // inserted before it would need that test changed.
    tabs_->addTab(drawingPage, "Drawing");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabs_);

    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    // Each change starts the 250 ms afresh, so a burst of typing, or KAO and FO being written one
    // after the other, leads to a single reading. This also avoids parsing the moment when one
    // field is new and the other still old.
    settle_->setInterval(250);
    connect(settle_, &QTimer::timeout, this, &GraphPanel::Refresh);
    for (QLineEdit* field : {form->EditKAO, form->EditFO})
        connect(field, &QLineEdit::textChanged, settle_, qOverload<>(&QTimer::start));
    // Reliabilities do not move vertices, so cells and colours are refreshed without a new layout.
    connect(form, &TMainForm::ReliabilitiesChanged, this, [this] {
        model_->RefreshReliabilities();
        oneReliability_->setEnabled(form_->HasPerEdge());
        view_->Recolour();
    });
    connect(form->PEdit, &QLineEdit::textChanged, this, [this] {
        model_->RefreshReliabilities();
        view_->Recolour();
    });
    for (QLineEdit* field : {form->Edit29, form->Edit30})
        connect(field, &QLineEdit::textChanged, view_, &GraphView::Recolour);
    // The field and the form's further terminals follow each other.
    more_->setText(form->MoreTerminals());
    // textEdited fires for the user's typing but not for setText, so the update in the next
    // connection does not come back to the form as another edit.
    connect(more_, &QLineEdit::textEdited, form, &TMainForm::SetMoreTerminals);
    connect(form, &TMainForm::MoreTerminalsChanged, this, [this](const QString& text) {
        // Setting a text moves the cursor to the end. When the change began in this field the
        // texts already agree, and skipping the call leaves the cursor where the user is typing.
        if (more_->text() != text) more_->setText(text);
        view_->Recolour();
    });
    connect(more_, &QLineEdit::returnPressed, form, [form] {
        if (!form->IsRunning()) form->DiamConstrRelCalcClick();
    });
    connect(model_, &EdgeTableModel::Note, note_, &QLabel::setText);
    connect(add, &QPushButton::clicked, this, [this] {
        if (model_->AddEdge()) {
            // Reads the form at once instead of waiting for the timer, which Refresh also stops.
            Refresh();
            table_->scrollToBottom();
        }
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const QModelIndex current = table_->currentIndex();
        // With no current row there is nothing to remove, and the click is ignored.
        if (current.isValid()) {
            model_->RemoveEdge(current.row());
            Refresh();
        }
    });
    connect(oneReliability_, &QPushButton::clicked, form, &TMainForm::DropPerEdgeValues);
    connect(importance_, &QPushButton::clicked, this, &GraphPanel::ImportanceOrCancel);
    connect(heat_, &QCheckBox::toggled, view_, &GraphView::ColourByImportance);
    connect(form, &TMainForm::ImportanceChanged, this, [this] {
        model_->RefreshReliabilities();
        view_->Recolour();
    });
    // Coming to the drawing tab carries out a layout that was put off while the table was in
    // front.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { RefreshDrawing(); });
    connect(form, &TMainForm::RunningChanged, this, [add, remove, this](bool running) {
        add->setEnabled(!running);
        remove->setEnabled(!running);
        // During its own run this button must stay usable, since it is then the way to cancel;
        // during any other calculation it is disabled with the rest.
        importance_->setEnabled(!running || importanceRun_.IsRunning());
        more_->setReadOnly(running);
        oneReliability_->setEnabled(!running && form_->HasPerEdge());
    });
    oneReliability_->setEnabled(false);
    Refresh();
}

// The view can be the current page and still be empty, as it is before the first drawing, so its
// scene is checked as well.
bool GraphPanel::DrawingShown() const {
    return drawingStack_->currentWidget() == view_ && !view_->scene()->items().isEmpty();
}

void GraphPanel::Refresh() {
    // Drops a pending timeout, which would only read the same texts a second time.
    settle_->stop();
    QString problem;
    const auto G = FieldsGraph(*form_, &problem);
    graphValid_ = G.has_value();
    if (G) {
        graph_ = *G;
        model_->SetGraph(graph_);
        note_->setText({});
    } else {
        graph_ = {};
        // The model takes the vertex count as the size of KAO less one, so it gets KAO = {0} and
        // not the fully empty graph kept in graph_, for which the subtraction would wrap round.
        model_->SetGraph(rel::Graph{{0}, {}, {}});
        note_->setText(problem);
    }
    // Set for unreadable fields too, because the old drawing then has to give way to a notice.
    drawingStale_ = true;
    RefreshDrawing();
}

void GraphPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A graph that changed while the panel was hidden is drawn now; if nothing is stale the call
    // returns at once.
    RefreshDrawing();
}

void GraphPanel::RefreshDrawing() {
    // The layout is only worth its time when the drawing is in sight.
    if (!drawingStale_ || !isVisible() || tabs_->currentIndex() != 1) return;
    // Cleared before the cases are told apart, so a notice also settles the matter until the next
    // Refresh.
    drawingStale_ = false;
    // FO lists every edge from both of its ends: 4000 entries are 2000 edges, the most that is
    // still drawn.
    const std::size_t edges = graph_.FO.size() / 2;
    // Validity has to be tested before the vertex count, because an invalid graph has an empty KAO
    // and its size less one would be a huge number.
    if (!graphValid_) {
        notice_->setText(note_->text());
        drawingStack_->setCurrentWidget(notice_);
    } else if (edges > MaxDrawnEdges) {
        notice_->setText(QString("The graph has %1 edges: too many to draw (at most %2).")
                             .arg(QLocale().toString(qulonglong(edges)),
                                  QLocale().toString(qulonglong(MaxDrawnEdges))));
        drawingStack_->setCurrentWidget(notice_);
    } else if (graph_.KAO.size() - 1 > MaxDrawnVertices) {
        // The layout runs on this thread: thousands of vertices would freeze the window.
        notice_->setText(QString("The graph has %1 vertices: too many to draw (at most %2).")
                             .arg(QLocale().toString(qulonglong(graph_.KAO.size() - 1)),
                                  QLocale().toString(qulonglong(MaxDrawnVertices))));
        drawingStack_->setCurrentWidget(notice_);
    } else {
        view_->Draw(graph_);
        drawingStack_->setCurrentWidget(view_);
    }
}

void GraphPanel::ImportanceOrCancel() {
    if (importanceRun_.IsRunning()) {
        // This only asks the worker to stop. The button's text and the form's lock are restored by
        // the finish function below, which still runs with the outcome Cancelled.
        importanceRun_.Cancel();
        return;
    }
    // Another calculation is holding the form, and this one does not start beside it.
    if (form_->IsRunning()) return;
    rel::Graph G;
    std::vector<std::uint16_t> K;
    std::uint16_t D = 0;
    if (!form_->ReadQuery(G, K, D)) return;
    // The query and the options are read here on the GUI thread and the job owns them, so the
    // worker never touches the form or its fields. The panel is the owner: if it is gone, the
    // finish call is dropped.
    importanceRun_.Start(
        this, form_->CalculationOptions(),
        [G = std::move(G), K = std::move(K), D](const rel::FactoringOptions& options) {
            return rel::LinkImportance(G, K, D, options);
        },
        [this](const BackgroundRun<rel::ImportanceResult>::Outcome& outcome) {
            // By now the worker has been joined and IsRunning is false, so a click on the button
            // starts a new run again. These two steps come before the switch because they apply to
            // every outcome.
            importance_->setText("Link importance");
            form_->SetProfileRunning(false);
            switch (outcome.kind) {
            case BackgroundRun<rel::ImportanceResult>::Outcome::Done:
                // Only Done carries a result. The other two cases leave the form's importances
                // alone and change nothing but the note.
                form_->SetImportance(outcome.result.edges);
                note_->setText(ImportanceNote(outcome.result, form_->DecimalSeparator()));
                break;
            case BackgroundRun<rel::ImportanceResult>::Outcome::Cancelled:
                note_->setText("The importance calculation was cancelled.");
                break;
            case BackgroundRun<rel::ImportanceResult>::Outcome::Failed:
                note_->setText(QString::fromStdString(outcome.failure.message));
                break;
            }
        });
    // Started first, so that the form's lock leaves this button on as "Cancel".
    importance_->setText("Cancel");
    // Even a job that ends at once cannot overtake these lines: its finish is queued for this same
    // thread and waits until control is back in the event loop. Otherwise "Cancel" and the lock
    // could be set after they had been taken back.
    note_->setText("Calculating the importance of every link...");
    form_->SetProfileRunning(true);
}
