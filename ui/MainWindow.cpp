/*
 * Builds the main window around one TMainForm and moves graphs between that form and files. The
 * constructor makes the form first, since the menus' handlers, both panels and the signal
 * connections hold its pointer, and sizes the window last, when the bars have their content.
 * Dialogs, drops and recent entries lead to OpenFile or SaveFile, which refuse while the form runs
 * and report failures through the form's sink. The form's signals drive the status line, the
 * enabled actions and the title's modified mark. A dock shown beside the form widens the window,
 * and FitToScreen then keeps it on the screen.
 */
#include "ui/MainWindow.h"

#include "formats/GraphFiles.h"
#include "formats/SafeWrite.h"
#include "graph/GraphOperations.h"
#include "reliability/Errors.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"
#include "ui/GraphPanel.h"
#include "ui/PanelScroll.h"
#include "ui/ProfilePanel.h"
#include "ui/SaveDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {

// The title without a file: "Reliability", with "*" once the graph is edited.
const QString UntitledTitle = QStringLiteral("Reliability[*]");

} // namespace

#ifndef RELIABILITY_VERSION
// Used where the build defines no version, so that ShowAbout still has a string to print.
#define RELIABILITY_VERSION "unknown"
#endif

ReliabilityWindow::ReliabilityWindow(QLocale locale, std::shared_ptr<MessageSink> sink,
                                     QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("ReliabilityWindow");
    setWindowTitle(UntitledTitle);
    setWindowIcon(AppIcon());

    // The form is made without a parent; setWidget below hands it to the scroll area, which then
    // owns and deletes it.
    form_ = new TMainForm(std::move(locale), std::move(sink));
    // The size the form has when built becomes its least size. The resizable scroll area may
    // stretch it but can't squeeze it below this, so a small view gets scroll bars instead.
    form_->setMinimumSize(form_->size());
    // A screen smaller than the form scrolls it.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("FormScroll");
    scroll_->setWidget(form_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The scroll area is no stop of the Tab cycle: focus goes from field to field.
    scroll_->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(scroll_);

    auto* file = menuBar()->addMenu("&File");
    auto* open = file->addAction("&Open...", this, &ReliabilityWindow::OpenDialog);
    open->setShortcut(QKeySequence("Ctrl+O"));
    open->setObjectName("OpenAction");
    recentMenu_ = file->addMenu("Open &Recent");
    recentMenu_->setObjectName("RecentMenu");
    auto* saveAs = file->addAction("Save &As...", this, &ReliabilityWindow::SaveAsDialog);
    // Spelled out: the platform's SaveAs and Quit sequences are empty on many desktops.
    saveAs->setShortcut(QKeySequence("Ctrl+Shift+S"));
    saveAs->setObjectName("SaveAsAction");
    // The recent menu is switched through its menuAction, so one loop over QAction pointers in the
    // RunningChanged handler covers all three.
    fileActions_ = {open, saveAs, recentMenu_->menuAction()};
    file->addSeparator();
    auto* quit = file->addAction("&Quit", this, &QWidget::close);
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    quit->setObjectName("QuitAction");
    auto* edit = menuBar()->addMenu("&Edit");
    undo_ = edit->addAction("&Undo graph replacement", form_, &TMainForm::Undo);
    undo_->setShortcut(QKeySequence("Ctrl+Z"));
    undo_->setObjectName("UndoAction");
    undo_->setToolTip("Bring back the graph before the last Generate, Open or \"One reliability "
                      "for every edge\"");
    undo_->setEnabled(false);
    // Two conditions enable Undo: a stored graph and no running calculation. They change at
    // different times, so this handler and the RunningChanged one each test both.
    connect(form_, &TMainForm::UndoAvailable, this,
            [this](bool available) { undo_->setEnabled(available && !form_->IsRunning()); });
    // graph_ is assigned only further down; the handler reads it when an undo happens, after the
    // constructor has set it. The restored graph counts as modified even where its title names a
    // file.
    connect(form_, &TMainForm::Restored, this, [this](const QString& title) {
        setWindowTitle(title);
        setWindowModified(true);
        ShowStatus("Undone: the graph is back as it was");
        graph_->Refresh();
    });
    edit->addSeparator();
    auto* copy = edit->addAction("&Copy result", this, &ReliabilityWindow::CopyResult);
    copy->setShortcut(QKeySequence("Ctrl+Shift+C"));
    copy->setObjectName("CopyResultAction");
    // The panel is made without a parent, like the form; PanelScroll takes it over through
    // setWidget, and the dock owns the PanelScroll.
    profile_ = new ProfilePanel(form_);
    profileDock_ = new QDockWidget("Profile", this);
    profileDock_->setObjectName("ProfileDock");
    profileDock_->setWidget(new PanelScroll(profile_, profileDock_));
    addDockWidget(Qt::RightDockWidgetArea, profileDock_);
    profileDock_->hide();
    graph_ = new GraphPanel(form_);
    graphDock_ = new QDockWidget("Graph", this);
    graphDock_->setObjectName("GraphDock");
    graphDock_->setWidget(new PanelScroll(graph_, graphDock_));
    addDockWidget(Qt::RightDockWidgetArea, graphDock_);
    graphDock_->hide();
    auto* view = menuBar()->addMenu("&View");
    // Both docks must exist before this loop, because the handler that ShowDockGrown connects
    // reads profileDock_ and graphDock_ whichever of them is shown.
    for (auto [dock, text, keys, name] :
         {std::tuple{graphDock_, "&Graph", "Ctrl+G", "GraphAction"},
          std::tuple{profileDock_, "&Profile", "Ctrl+P", "ProfileAction"}}) {
        ShowDockGrown(dock);
        // The dock's own toggle action keeps its check mark in step with the dock, also when the
        // user closes the dock by its title bar.
        QAction* show = dock->toggleViewAction();
        show->setText(text);
        show->setShortcut(QKeySequence(keys));
        show->setObjectName(name);
        view->addAction(show);
    }
    connect(form_, &TMainForm::RunningChanged, this, [this](bool running) {
        for (QAction* action : fileActions_) action->setEnabled(!running);
        undo_->setEnabled(!running && form_->CanUndo());
    });
    // The title's mark: the graph differs from the file it names (or from none).
    for (QLineEdit* field : {form_->EditKAO, form_->EditFO, form_->PEdit})
        connect(field, &QLineEdit::textChanged, this, [this] { setWindowModified(true); });
    connect(form_, &TMainForm::ReliabilitiesChanged, this, [this] { setWindowModified(true); });
    // A generated graph belongs to no file, so the title drops the name of the one opened before.
    // The counts come from the fields Edit7 and Edit8, trimmed because they hold typed text.
    connect(form_, &TMainForm::GraphGenerated, this, [this] {
        setWindowTitle(UntitledTitle);
        setWindowModified(true);
        ShowStatus(QString("Generated an NM graph: %1 vertices, %2 edges")
                       .arg(form_->Edit7->text().trimmed(), form_->Edit8->text().trimmed()));
    });
    setAcceptDrops(true);
    // Needs both recentMenu_ and form_, since it asks the form whether it is running.
    FillRecentMenu();

    auto* help = menuBar()->addMenu("&Help");
    auto* keys = help->addAction("&Keyboard shortcuts", this, &ReliabilityWindow::ShowShortcuts);
    keys->setShortcut(QKeySequence("F1"));
    keys->setObjectName("ShortcutsAction");
    help->addAction("&About Reliability", this, &ReliabilityWindow::ShowAbout);

    // The status line is a widget of the bar, not its passing message: a menu's hint covers it
    // for a moment and it comes back.
    statusBar()->setObjectName("StatusBar");
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName("StatusLine");
    statusBar()->addWidget(statusLine_, 1);
    connect(form_, &TMainForm::StatusChanged, this, &ReliabilityWindow::ShowStatus);

    // As large as the form with its bars, but never larger than the screen: the scroll area
    // takes over where the screen is too small.
    const QSize content =
        form_->size() + QSize(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    QSize size = content;
    if (const QScreen* screen = this->screen()) {
        // The available geometry leaves out task bars and docks of the desktop. The window's own
        // frame isn't known before it is shown, so FitToScreen repeats the fit later.
        const QSize room = screen->availableGeometry().size();
        size = size.boundedTo(room);
    }
    // Small enough for any screen: the scroll area shows the rest.
    setMinimumSize(size.boundedTo(QSize(480, 360)));
    resize(size);
    form_->Edit29->setFocus();
}

void ReliabilityWindow::ShowStatus(const QString& text) {
    statusLine_->setText(text);
    // A line cut at the window's edge (a file's notes) can still be read whole.
    statusLine_->setToolTip(text);
}

QString ReliabilityWindow::StatusLine() const {
    return statusLine_->text();
}

void ReliabilityWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Once the window manager has framed the window, the frame too must fit the screen.
    if (!fitted_) {
        // Set before the timer is started, so that hiding and showing the window again keeps the
        // size and place the user gave it. The zero timer runs FitToScreen from the event loop,
        // after this event is done.
        fitted_ = true;
        QTimer::singleShot(0, this, &ReliabilityWindow::FitToScreen);
    }
}

void ReliabilityWindow::FitToScreen() {
    const QScreen* screen = this->screen();
    // A maximized or full-screen window has its geometry from the window manager, and resizing or
    // moving it here would work against that.
    if (!screen || isMaximized() || isFullScreen()) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // What the frame adds around the client area. resize() takes the client size while the screen
    // must hold the frame, so this is subtracted first: a room of 1280 x 720 with a decoration of
    // 2 x 30 leaves 1278 x 690 for the client.
    const QSize decoration = frame.size() - size();
    const QSize fits = size().boundedTo(room.size() - decoration);
    if (fits != size()) resize(fits);
    // Moved in from a screen edge as far as it takes to show the whole frame.
    const QSize whole = fits + decoration;
    // QRect::right() is left + width - 1, hence the + 1. With a room from 0 to 1280 and a frame
    // 1000 wide at x = 400, x becomes 280. As fits was bounded above, whole is never larger than
    // room, so the upper limit stays at or above the lower one, as std::clamp requires.
    const QPoint at(std::clamp(frame.x(), room.left(), room.right() + 1 - whole.width()),
                    std::clamp(frame.y(), room.top(), room.bottom() + 1 - whole.height()));
    if (at != frame.topLeft()) move(at);
}

QIcon ReliabilityWindow::AppIcon() {
    QIcon icon;
    // One picture for each size lets Qt choose the nearest for a title bar or a task switcher
    // instead of scaling a single one. The number in the resource name and the QSize must agree.
    for (int side : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/reliability-%1.png").arg(side), QSize(side, side));
    return icon;
}

void ReliabilityWindow::CopyResult() {
    QApplication::clipboard()->setText(form_->Edit25->text());
}

void ReliabilityWindow::ShowShortcuts() {
    // The list is typed out by hand and not gathered from the actions: a shortcut changed in the
    // constructor must be changed here too.
    QMessageBox::information(this, "Keyboard shortcuts",
                             "Return in a graph, reliability, terminal or bound field: Calculate\n"
                             "Return in a count field: Generate NM graph\n"
                             "Esc: cancel a running calculation\n"
                             "Ctrl+Shift+C: copy the result\n"
                             "Ctrl+Z: undo the last Generate, Open or \"One reliability for "
                             "every edge\"\n"
                             "Ctrl+O: open a graph file (or drop one on the window)\n"
                             "Ctrl+Shift+S: save the graph as a file\n"
                             "Ctrl+G: show or hide the graph panel (edges and drawing)\n"
                             "Ctrl+P: show or hide the profile panel\n"
                             "F1: this list\n"
                             "Ctrl+Q: quit");
}

void ReliabilityWindow::ShowAbout() {
    // %2 comes from qVersion(), the Qt library loaded at run time, which can differ from the one
    // the program was compiled against.
    QMessageBox::about(
        this, "About Reliability",
        QString("<p><b>Reliability %1</b></p>"
                "<p>The exact two-terminal diameter-constrained reliability of a network: the "
                "probability that the working edges join s and t by a path of at most D edges.</p>"
                "<p>Built with Qt %2 (GNU LGPL version 3), Qt Charts (GNU GPL version 3), the "
                "GNU Multiple Precision Arithmetic Library (GNU LGPL version 3), igraph (GNU GPL "
                "version 2 or later), libxml2 (MIT licence) and the C++ "
                "standard library of GCC (GPL version 3 with the runtime library exception).</p>"
                "<p>Reliability is free software: you may share and change it under the GNU "
                "General Public License, version 3 or (at your option) any later version "
                "(GPL-3.0-or-later). It comes with no warranty.</p>")
            .arg(RELIABILITY_VERSION, qVersion()));
}

void ReliabilityWindow::closeEvent(QCloseEvent* event) {
    // The form's calculation and the profile's are both stopped and waited for before the window
    // goes, so that neither reports to widgets being destroyed. The close is then accepted in
    // every case.
    form_->StopAndWait();
    profile_->StopAndWait();
    event->accept();
}

// Showing a dock widens the window by the dock's width and, where the docks stacked beside the
// form need it, makes it taller, as far as the screen allows (the panels scroll beyond that).
void ReliabilityWindow::ShowDockGrown(QDockWidget* dock) {
    connect(dock, &QDockWidget::visibilityChanged, this, [this, dock](bool visible) {
        // A hidden dock needs no room, and a floating one is a window of its own and takes none
        // from this one.
        if (!visible || dock->isFloating()) return;
        // The docks are reckoned as stacked in one column: the widest sets the width and the
        // heights add up. Docks of 450 x 500 and 460 x 400 give 460 wide and 506 + 406 = 912 high.
        int docksWide = 0, docksHigh = 0;
        for (QDockWidget* d : {profileDock_, graphDock_}) {
            if (!d->isVisible() || d->isFloating()) continue;
            docksWide = std::max(docksWide, d->sizeHint().width());
            docksHigh += d->sizeHint().height() + 6; // and the separator between them
        }
        const int bars = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
        // The width starts from the form's present width, so the dock's room is added to it and
        // not taken from it. The height never falls below the current one.
        QSize wanted(form_->width() + docksWide + 24, std::max(height(), docksHigh + bars));
        if (const QScreen* screen = this->screen())
            wanted = wanted.boundedTo(screen->availableGeometry().size() -
                                      (frameGeometry().size() - size()));
        // The window only grows: expandedTo takes the larger value in each direction, so a window
        // already wide enough but too low keeps its width.
        if (width() < wanted.width() || height() < wanted.height()) {
            resize(size().expandedTo(wanted));
            FitToScreen();
        }
        // Stacked, the profile is shown whole where the height allows and the edges table takes
        // the rest: it scrolls anyway.
        QTimer::singleShot(0, this, [this] {
            if (!profileDock_->isVisible() || !graphDock_->isVisible() ||
                profileDock_->isFloating() || graphDock_->isFloating() ||
                dockWidgetArea(profileDock_) != dockWidgetArea(graphDock_))
                return;
            const int both = profileDock_->height() + graphDock_->height();
            const int whole = profileDock_->sizeHint().height();
            const int graphLeast = graphDock_->minimumSizeHint().height();
            // The profile gets its full hint as far as the graph dock keeps its least height, but
            // at least half. With 600 to share, a hint of 500 and a graph minimum of 200 it gets
            // 400; with 900 to share and a hint of 400 it gets 450.
            const int profile = std::max(std::min(whole, both - graphLeast), both / 2);
            resizeDocks({profileDock_, graphDock_}, {profile, both - profile}, Qt::Vertical);
        });
    });
}

namespace {

// Qt splits the string at ";;" and offers the first entry by default, so the group of all readable
// kinds stands first.
const char* const FileFilters = "Graph files (*.graphml *.xml *.gml *.txt *.edges *.el *.edgelist "
                                "*.kao *.kaofo);;GraphML (*.graphml *.xml);;GML (*.gml);;"
                                "Edge list (*.txt *.edges *.el *.edgelist);;KAO/FO text (*.kao "
                                "*.kaofo);;All files (*)";
const char* const SaveFilters = "GraphML (*.graphml);;GML (*.gml);;Edge list (*.txt);;KAO/FO text "
                                "(*.kao);;DOT, for drawing only (*.dot)";
// 256 shifted left by 20 bits is 268,435,456 bytes. The error text in OpenFile spells the limit
// out as 256 MiB, so the two change together.
constexpr qint64 MaxFileBytes = qint64(256) << 20;
constexpr int RecentCount = 8;

} // namespace

// Whatever can refuse the file comes before RememberForUndo: up to there the form's graph is
// untouched, and a false return leaves it as it was.
bool ReliabilityWindow::OpenFile(const QString& path) {
    if (form_->IsRunning()) return false;
    // Cleared first, so that after a failure the line doesn't still tell of the last command's
    // success.
    ShowStatus({});
    const QString shown = QFileInfo(path).fileName();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        form_->Sink().ShowError(this, "Cannot open " + path + ": " + in.errorString() + '.');
        return false;
    }
    if (in.size() > MaxFileBytes) {
        form_->Sink().ShowError(this, path + " is larger than 256 MiB.");
        return false;
    }
    const QByteArray bytes = in.readAll();
    // A view into bytes without a copy of the file's content; bytes must stay alive and unchanged
    // while text is in use.
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    const std::string name = path.toStdString();
    rel::GraphFile file;
    try {
        // A known extension decides the format, else the content does. The argument of value_or is
        // computed in either case, so SniffFormat runs for known extensions too.
        const rel::GraphFormat format = rel::FormatFromPath(name).value_or(rel::SniffFormat(text));
        // The graph is then tested for being empty: KAO holds one entry more than there are
        // vertices, so a size of 0 or 1 with an empty FO means no vertex. Throwing ConversionError
        // sends that case through the same error box as a malformed file.
        file = rel::ReadGraphFile(text, format, shown.toStdString());
        if (file.graph.FO.size() == 0 && file.graph.KAO.size() <= 1)
            throw rel::ConversionError(shown.toStdString() + ": the file holds no vertex");
    } catch (const rel::ConversionError& e) {
        form_->Sink().ShowError(this, QString::fromStdString(e.what()) + '.');
        return false;
    } catch (const std::bad_alloc&) {
        form_->Sink().ShowError(this, "Out of memory reading " + path + '.');
        return false;
    }

    // Merged parallel links without reliabilities: the field's value, whatever it is when the
    // form calculates, goes to each link, so that a merged edge gets 1 - (1 - p)^links.
    TMainForm::EdgeLinks links;
    // FO[KAO[u-1]] up to FO[KAO[u]-1] are the neighbours of u, and each edge stands at both ends;
    // FO[j] > u takes it once. With KAO = 0,1,3,4 and FO = 2,1,3,2, entry 0 gives edge 1-2 and
    // entry 2 gives 2-3. The last vertex can have no larger neighbour, so the loop stops before
    // it.
    if (file.graph.P.empty())
        for (std::size_t u = 1; u + 1 < file.graph.KAO.size(); ++u)
            for (std::size_t j = file.graph.KAO[u - 1]; j < file.graph.KAO[u]; ++j)
                if (j < file.links.size() && file.graph.FO[j] > u)
                    links[TMainForm::KeyOf(std::uint16_t(u), file.graph.FO[j])] = file.links[j];
    // Must come before ShowGraph, which overwrites the graph that Undo is to bring back.
    form_->RememberForUndo();
    ShowGraph(*form_, file.graph);
    form_->SetVertexNames(file.names, file.sharedNames);
    form_->SetLinks(std::move(links));
    const rel::massiv2& P = file.graph.P;
    // An exact comparison: one value that differs in its last bit makes the reliabilities
    // per-edge. An empty P is tested first, as front() needs an element.
    if (!P.empty() && std::all_of(P.begin(), P.end(), [&](double p) { return p == P.front(); })) {
        // One value for every edge: the form's own field holds it.
        form_->UseOneReliability();
        form_->PEdit->setText(
            QString::fromStdString(rel::FormatGeneral(P.front(), form_->DecimalSeparator())));
    } else if (!P.empty()) {
        TMainForm::EdgeReliabilities values;
        // Keyed by the two end vertices, so a value stays with its edge and doesn't depend on the
        // edge's position in the arrays.
        for (const rel::WeightedEdge& e : rel::GraphEdges(file.graph)) values[{e.u, e.v}] = e.p;
        form_->SetPerEdge(std::move(values));
        // The single field can't show differing values, so the panel with the edges table is
        // opened; this also lets the window grow.
        graphDock_->show();
    } else {
        form_->UseOneReliability();
    }
    graph_->Refresh();
    setWindowTitle(shown + "[*] - Reliability");
    // After all changes to the form: filling its fields emits textChanged, and the constructor's
    // handlers set the modified mark on each of them.
    setWindowModified(false);
    // An edge takes two entries of FO and KAO has one entry too many for the vertices: KAO =
    // 0,1,3,4 with four entries in FO reads as 3 vertices, 2 edges.
    ShowStatus(QString("Opened %1: %2 vertices, %3 edges%4%5")
                   .arg(shown)
                   .arg(file.graph.KAO.size() - 1)
                   .arg(file.graph.FO.size() / 2)
                   .arg(form_->HasPerEdge() ? ", each with its own reliability" : "")
                   .arg(file.note.empty() ? QString() : "; " + QString::fromStdString(file.note)));
    RememberFile(path);
    return true;
}

bool ReliabilityWindow::SaveFile(const QString& path) {
    if (form_->IsRunning()) return false;
    ShowStatus({});
    rel::Graph G;
    try {
        // The graph is read from the fields' text at this moment, so unfinished typing can throw
        // here; nothing has been written to the path yet.
        ReadGraph(*form_, G);
    } catch (const rel::ConversionError& e) {
        form_->Sink().ShowError(this, QString::fromStdString(e.what()) + '.');
        return false;
    }
    if (!CheckGraph(*form_, G)) {
        // Only the Rejected verdict gets its message from here; for other refusals the method just
        // returns false.
        if (rel::CheckGraph(G) == rel::GraphVerdict::Rejected) form_->ReportMissingGraph(G);
        return false;
    }
    rel::GraphFile file{G, {}, form_->HasPerEdge(), {}, {}, {}};
    // Names are kept only while there is one for each vertex. If the graph was edited to another
    // number of vertices, they no longer match and the file is written without them.
    if (form_->VertexNames().size() == G.KAO.size() - 1) file.names = form_->VertexNames();
    const std::string name = path.toStdString();
    // An unknown or missing extension gives GraphML, but the path is used as given: no extension
    // is added.
    const rel::GraphFormat format = rel::FormatFromPath(name).value_or(rel::GraphFormat::GraphML);
    std::optional<std::string> failure;
    try {
        // The whole text is built before WriteFileSafely is called, so a graph the format can't
        // hold fails without the file being touched. An empty result means success, a string is
        // the reason for the failure.
        failure = rel::WriteFileSafely(name, rel::WriteGraphFile(file, format));
    } catch (const std::exception& e) {
        // Names the format cannot keep, or no memory for the text.
        failure = rel::ClassifyError(std::current_exception()).message;
    }
    if (failure) {
        form_->Sink().ShowError(this, "Cannot save " + path + ": " +
                                          QString::fromStdString(*failure) + '.');
        return false;
    }
    const QString shown = QFileInfo(path).fileName();
    if (format != rel::GraphFormat::DOT) {
        // A drawing is no copy of the graph to go back to: the title keeps its file.
        setWindowTitle(shown + "[*] - Reliability");
        setWindowModified(false);
    }
    ShowStatus("Saved " + shown);
    // DOT isn't among the formats the open dialog offers, so such a file stays out of the list of
    // files to open again.
    if (format != rel::GraphFormat::DOT) RememberFile(path);
    return true;
}

void ReliabilityWindow::OpenDialog() {
    const QString path = QFileDialog::getOpenFileName(this, "Open a graph", {}, FileFilters);
    // An empty path means that the dialog was cancelled. OpenFile's result can be dropped, as it
    // has shown its own error.
    if (!path.isEmpty()) OpenFile(path);
}

void ReliabilityWindow::SaveAsDialog() {
    const QString path = AskSavePath(this, "Save the graph", SaveFilters);
    if (!path.isEmpty()) SaveFile(path);
}

QStringList ReliabilityWindow::RecentFiles() const {
    // A missing key gives an empty list, as on the first start.
    return QSettings().value("recentFiles").toStringList();
}

void ReliabilityWindow::RememberFile(const QString& path) {
    QStringList files = RecentFiles();
    // The absolute path makes one file one entry, whether it came as a relative or a full path,
    // and keeps the entry valid when the working directory changes.
    const QString full = QFileInfo(path).absoluteFilePath();
    // Removing before prepending moves a known file to the front instead of listing it twice: with
    // A, B, C stored, opening C gives C, A, B. Past RecentCount the oldest drop off.
    files.removeAll(full);
    files.prepend(full);
    while (files.size() > RecentCount) files.removeLast();
    QSettings().setValue("recentFiles", files);
    // After the new list is stored, because the menu is rebuilt from the settings and not from
    // files.
    FillRecentMenu();
}

void ReliabilityWindow::FillRecentMenu() {
    // Built anew each time; clear() deletes the old actions that the menu owns, and their
    // connections go with them.
    recentMenu_->clear();
    const QStringList files = RecentFiles();
    for (const QString& path : files)
        recentMenu_->addAction(QFileInfo(path).fileName(), this, [this, path] { OpenFile(path); })
            ->setToolTip(path);
    recentMenu_->setEnabled(!files.isEmpty() && !form_->IsRunning());
}

void ReliabilityWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Without the acceptance here Qt delivers no drop, so several files, a web address or a
    // running calculation show the pointer as refusing.
    if (!form_->IsRunning() && urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void ReliabilityWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The mime data is checked again before front() is used. A calculation begun during the drag
    // is caught by OpenFile.
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    OpenFile(urls.front().toLocalFile());
}
