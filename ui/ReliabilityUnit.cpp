/*
 * Builds the main window, which takes a graph as KAO and FO lists, edge reliabilities, terminals
 * and a bound D, and runs the reliability calculation in the background. Pressing Calculate goes
 * through ReadQuery, which parses and checks the fields, to StartCalculation, and the outcome
 * comes back to Finish, while a one-second ticker shows progress. Per-edge values, link counts and
 * vertex names live beside the fields and are merged in when the text is turned into a graph by
 * ReadGraph. Edge importances belong to one query and are dropped as soon as a field or one of
 * these values changes. Replacing the graph needs RememberForUndo first, as it records the fields
 * as they stand. Errors thrown while input is read end in Guarded, which shows them through the
 * message sink.
 */
#include "ui/ReliabilityUnit.h"

#include "formats/Terminals.h"
#include "graph/CheckedEdges.h"
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/KTerminal.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

namespace {

const QString Title = QStringLiteral("Reliability");

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::uint16_t ReadInteger(const QLineEdit* edit) {
    return rel::ParseInteger16(Text(edit));
}

// The bound field: a number, or "none" for no bound (the classical reliability).
std::uint16_t ReadBound(const QLineEdit* edit) {
    // Tested before the number is parsed, because ParseInteger16 would refuse the word. Spaces and
    // case do not matter: " None " gives NoBound as well.
    if (edit->text().trimmed().compare("none", Qt::CaseInsensitive) == 0) return rel::NoBound;
    return ReadInteger(edit);
}

// The locale's decimal separator when it is a single ASCII character, else a point.
char SeparatorOf(const QLocale& locale) {
    // The separator is kept as one char, so a locale whose decimal point lies outside ASCII, such
    // as the Arabic U+066B, falls back to the point. The fields must then be typed with a point
    // too.
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point[0].unicode() < 128) return char(point[0].unicode());
    return '.';
}

// The text of an error that ended a calculation, as a sentence.
QString Sentence(QString text) {
    // "out of range" becomes "Out of range.", and a text that already ends with a point gets no
    // second one. An empty text comes back as a single point, so the result has at least one
    // character; ShowBounds relies on that when it cuts the last one off.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    if (!text.endsWith('.')) text += '.';
    return text;
}

// Runs one command; an error that leaves it is shown and the window goes on unchanged.
template <typename Command> void Guarded(TMainForm& form, Command command) {
    // The handler for std::exception must stay last, since it would also take std::bad_alloc.
    // Commands report success through a flag they set as their last step, so after an error caught
    // here the flag is still false.
    try {
        command();
    } catch (const rel::ConversionError& e) {
        form.Sink().ShowError(&form, QString::fromStdString(e.what()) + '.');
    } catch (const rel::MemoryLimitExceeded& e) {
        form.Sink().ShowError(&form, QString::fromStdString(e.what()));
    } catch (const std::bad_alloc&) {
        form.Sink().ShowError(&form, QStringLiteral("Out of memory: the calculation was stopped."));
    } catch (const std::exception& e) {
        form.Sink().ShowError(&form, Sentence(QString::fromStdString(e.what())));
    }
}

// A field of a terminal list: quoted, with doubled quotes, where it holds a comma or a quote.
QString ListField(const QString& text) {
    // The text has to survive being split again by SplitTerminalList. A name such as a,b is
    // written as "a,b" in quotes, and a quote inside the name is doubled; other names stay bare.
    if (!text.contains(',') && !text.contains('"')) return text;
    return '"' + QString(text).replace("\"", "\"\"") + '"';
}

QFont SizedFont(const QFont& base, int pixels, bool bold = false) {
    QFont font(base);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A control of the form at a fixed place.
template <typename Control>
Control* Place(QWidget* form, const char* name, const QString& text, QRect place,
               const QFont& font) {
    // The form is the parent, so Qt deletes the control with it and the raw pointers kept in the
    // form need no delete. The rectangle is given as x, y, width and height.
    auto* control = new Control(text, form);
    control->setObjectName(name);
    control->setGeometry(place);
    control->setFont(font);
    return control;
}

} // namespace

// The box is modal: the call returns after the user has closed it, and events go on being handled
// meanwhile.
void MessageBoxSink::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, Title, text, QMessageBox::Ok);
}

void MessageBoxSink::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, Title, text, QMessageBox::Ok);
}

// separator_ is computed from locale_, not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so locale_ must stay declared ahead
// of separator_.
TMainForm::TMainForm(QLocale locale, std::shared_ptr<MessageSink> sink, QWidget* parent)
    : QWidget(parent), locale_(std::move(locale)), separator_(SeparatorOf(locale_)),
      sink_(std::move(sink)) {
    setObjectName("MainForm");
    setWindowTitle(Title);
    resize(976, 628);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button); // the button-face colour
    QFont base("MS Sans Serif");
    base.setStyleHint(QFont::SansSerif);
    base.setPixelSize(14);
    setFont(base);
    const QFont large = SizedFont(base, 19), small = SizedFont(base, 13);

    // Controls keep fixed places when the window is resized.
    Label8 = Place<QLabel>(this, "Label8", "Network", {24, 16, 300, 28}, large);
    Label4 = Place<QLabel>(this, "Label4", "Graph (KAO,FO format)", {24, 52, 300, 26}, large);
    Label1 = Place<QLabel>(this, "Label1", "KAO", {24, 88, 60, 26}, large);
    EditKAO = Place<QLineEdit>(this, "EditKAO", "0,2,3,4,8,10", {90, 88, 540, 26}, small);
    Label2 = Place<QLabel>(this, "Label2", "FO", {24, 124, 60, 26}, large);
    EditFO = Place<QLineEdit>(this, "EditFO", "4,5,4,4,1,2,3,5,1,4", {90, 124, 540, 26}, small);
    Label6 = Place<QLabel>(this, "Label6", "Edge reliability", {24, 168, 180, 26}, large);
    // The default reliability is one half, written with this locale's separator.
    PEdit = Place<QLineEdit>(this, "PEdit", QString("0") + separator_ + "5", {220, 168, 100, 26},
                             small);
    Label3 = Place<QLabel>(this, "Label3", "Terminal vertices", {24, 206, 190, 26}, large);
    Edit29 = Place<QLineEdit>(this, "Edit29", "1", {220, 206, 60, 26}, base);
    Edit30 = Place<QLineEdit>(this, "Edit30", "4", {290, 206, 60, 26}, base);
    Label75 = Place<QLabel>(this, "Label75", "Network diameter", {24, 244, 190, 26}, large);
    Edit26 = Place<QLineEdit>(this, "Edit26", "4", {220, 244, 60, 26}, base);

    Label7 = Place<QLabel>(this, "Label7", "Graph generation", {680, 16, 270, 28}, large);
    Label14 = Place<QLabel>(this, "Label14", "Number of vertex", {680, 60, 180, 26}, large);
    Edit7 = Place<QLineEdit>(this, "Edit7", "50", {870, 60, 80, 26}, base);
    Label24 = Place<QLabel>(this, "Label24", "Number of edges", {680, 98, 180, 26}, large);
    Edit8 = Place<QLineEdit>(this, "Edit8", "70", {870, 98, 80, 26}, base);
    Button3 = Place<QPushButton>(this, "Button3", "Generate NM graph", {680, 140, 270, 38}, large);

    Label5 = Place<QLabel>(this, "Label5",
                           "2-Terminal diameter  constrained network reliability calculation",
                           {24, 330, 928, 30}, large);
    Label5->setAlignment(Qt::AlignCenter);

    DiamConstrRelCalc = Place<QPushButton>(this, "DiamConstrRelCalc", "Calculate",
                                           {24, 540, 170, 44}, SizedFont(base, 19, true));
    Label73 = Place<QLabel>(this, "Label73", "Calculation time (h:m:s)", {224, 550, 180, 24}, base);
    L117 = Place<QLabel>(this, "L117", "--", {408, 550, 120, 24}, base);
    Label92 = Place<QLabel>(this, "Label92", "Result:", {560, 550, 60, 24}, base);
    Edit25 = Place<QLineEdit>(this, "Edit25", "", {624, 548, 328, 28}, base);
    // Q = 1 - R under the result, in the free row below the controls: summed on its own, it
    // keeps its digits where the result shows 1.
    LabelQ = Place<QLabel>(this, "LabelQ", "", {624, 580, 328, 22}, small);
    LabelQ->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // A graph of 32767 edges takes some 300000 characters: far beyond a line edit's default limit.
    for (QLineEdit* field : {EditKAO, EditFO}) field->setMaxLength(std::numeric_limits<int>::max());

    // The order in which Tab visits the controls, starting at the result field; it differs from
    // the order of creation, which Qt would otherwise use. setTabOrder links two neighbours at a
    // time, so the pairs must be set from first to last.
    QWidget* order[] = {Edit25, DiamConstrRelCalc, Edit29, Edit30, Edit26,
                        EditFO, EditKAO,           PEdit,  Edit8,  Edit7,
                        Button3};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(DiamConstrRelCalc, &QPushButton::clicked, this, &TMainForm::DiamConstrRelCalcClick);
    connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
    // Return starts a calculation; it never cancels one.
    for (QLineEdit* field : {EditKAO, EditFO, PEdit, Edit29, Edit30, Edit26})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // The click handler cancels when a calculation is running, so this test is what keeps
            // Return from doing that.
            if (!IsRunning()) DiamConstrRelCalcClick();
        });
    for (QLineEdit* field : {Edit7, Edit8})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!IsRunning()) Button3Click();
        });

    // An importance describes one query: any change of it makes the values go.
    auto forgetImportance = [this] {
        // textChanged arrives with each keystroke; without this return, listeners would be told of
        // a change although there was nothing to drop.
        if (importance_.empty()) return;
        importance_.clear();
        emit ImportanceChanged();
    };
    // textChanged is also emitted when the code itself sets a field, so a generated or restored
    // graph drops the values too. The two signals connected below cover what can change without
    // any field's text changing: per-edge values, links and further terminals.
    for (QLineEdit* field : {EditKAO, EditFO, PEdit, Edit29, Edit30, Edit26})
        connect(field, &QLineEdit::textChanged, this, forgetImportance);
    connect(this, &TMainForm::ReliabilitiesChanged, this, forgetImportance);
    connect(this, &TMainForm::MoreTerminalsChanged, this, forgetImportance);

    // The result is for reading and copying, not for typing.
    Edit25->setReadOnly(true);
    const QString separator(separator_);
    EditKAO->setToolTip(
        "KAO: n + 1 offsets, integers separated by commas, from 0 and never decreasing.\n"
        "The neighbours of vertex v are the FO entries KAO[v-1] to KAO[v]-1.");
    EditFO->setToolTip("FO: the neighbour lists of the vertices 1..n one after another, integers "
                       "separated by commas.\nEvery edge is listed by both of its endpoints.");
    commonPTip_ = "The probability that an edge works, from 0 to 1, the same for every "
                  "edge.\nThe decimal separator is '" +
                  separator + "'.";
    PEdit->setToolTip(commonPTip_);
    Edit29->setToolTip("Terminal vertex s, from 1 to n.");
    Edit30->setToolTip("Terminal vertex t, from 1 to n.");
    Edit26->setToolTip(
        "D: the most edges a path from s to t may have, from 0 to 65535, or none for no bound.");
    Edit7->setToolTip("N: the number of vertices of the random graph, from 1 to 32768.");
    Edit8->setToolTip("M: the number of edges, from N - 1 to the smaller of N(N - 1)/2 and 32767.");
    Button3->setToolTip("Fill KAO and FO with a random connected graph of N vertices and M edges.");
    DiamConstrRelCalc->setToolTip("Calculate the reliability (Return in a field); while it "
                                  "runs, cancel it (Esc).");
    Edit25->setToolTip("The probability that s and t are joined by a path of at most D working "
                       "edges.");

    // The elapsed time is shown in whole seconds. A coarse timer may be off by some per cent of
    // its interval, which could make the display skip a second.
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(ticker_, &QTimer::timeout, this, &TMainForm::Tick);
    // The shortcut works wherever the focus is in this window, also outside the form's own fields;
    // keyPressEvent handles the key when it reaches the form as an ordinary key press.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TMainForm::CancelCalculation);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Esc reaches the form from any of its fields (they do not use it themselves).
    if (event->key() == Qt::Key_Escape && IsRunning()) {
        // Returning without calling the base class leaves the event accepted, so a parent widget
        // does not act on the same key press. With nothing running, Esc is passed on as usual.
        CancelCalculation();
        return;
    }
    QWidget::keyPressEvent(event);
}

TMainForm::~TMainForm() {
    // The run's callback uses this object, so the run has to end before the members go.
    // StopAndWait may also update the button and the fields through SetRunning; they still exist
    // here, since child widgets are deleted later, in the base class destructor.
    StopAndWait();
}

void TMainForm::DiamConstrRelCalcClick() {
    // One button both starts and cancels, so this test comes before any field is read: a cancel
    // must not bring up messages about the input.
    if (IsCalculating()) {
        CancelCalculation();
        return;
    }
    if (profileRunning_) return;
    rel::Graph G;
    std::vector<std::uint16_t> K;
    std::uint16_t D = 0;
    if (ReadQuery(G, K, D)) StartCalculation(std::move(G), std::move(K), D);
}

// Adds the further terminals to what the overload with s and t reads. K starts as s, t, and a
// vertex already in it is skipped: with s = 1, t = 4 and the list "4, 9", K becomes 1, 4, 9. On
// false the caller must not use the arguments, which may be partly filled; the user has been told
// why.
bool TMainForm::ReadQuery(rel::Graph& G, std::vector<std::uint16_t>& K, std::uint16_t& D) {
    std::uint16_t s = 0, t = 0;
    if (!ReadQuery(G, s, t, D)) return false;
    K = {s, t};
    bool read = false;
    Guarded(*this, [&] {
        for (std::uint16_t v : ReadMoreTerminals(G.KAO.size() - 1))
            if (std::find(K.begin(), K.end(), v) == K.end()) K.push_back(v);
        read = true;
    });
    return read;
}

void TMainForm::SetMoreTerminals(const QString& text) {
    // Setting the same text again must not emit the signal, because the signal discards the
    // importances.
    if (text == moreTerminals_) return;
    moreTerminals_ = text;
    emit MoreTerminalsChanged(text);
}

// Strict reading for a calculation: the first entry that cannot be used throws, and the message
// starts with "More terminals" so that the user knows which field is meant. An empty list is valid
// and gives no vertices. Duplicates are kept here and removed by ReadQuery.
std::vector<std::uint16_t> TMainForm::ReadMoreTerminals(std::size_t n) const {
    std::vector<std::uint16_t> out;
    if (moreTerminals_.trimmed().isEmpty()) return out;
    std::vector<std::string> tokens;
    try {
        tokens = rel::SplitTerminalList(moreTerminals_.toStdString());
    } catch (const rel::ConversionError& e) {
        // Rethrown as another type so that the message can carry the field's name; Guarded then
        // shows it through its std::exception handler.
        throw std::invalid_argument(std::string("More terminals: ") + e.what());
    }
    for (const std::string& token : tokens) {
        if (token.empty()) continue; // "5, , 9" or a trailing comma
        const rel::TerminalReading reading = rel::ReadTerminal(names_, sharedNames_, n, token);
        if (reading.refusal) throw std::invalid_argument("More terminals: " + *reading.refusal);
        std::uint16_t v = 0;
        if (reading.vertex) {
            v = *reading.vertex;
        } else {
            // With neither a refusal nor a vertex, the reading is taken to hold the text of a
            // number. The general number error is replaced, since the entry may just as well be a
            // mistyped name.
            try {
                v = rel::ParseInteger16(*reading.number);
            } catch (const rel::ConversionError&) {
                throw std::invalid_argument("More terminals: no vertex is called '" +
                                            rel::ShowToken(token) +
                                            "', and it is not a vertex number");
            }
        }
        // Checked after both branches, because ParseInteger16 knows nothing of the graph's size
        // and would accept 0 or a number above n.
        if (v < 1 || v > n)
            throw std::invalid_argument("More terminals: the vertices must be from 1 to " +
                                        std::to_string(n));
        out.push_back(v);
    }
    return out;
}

// The lenient counterpart of ReadMoreTerminals, which shows and throws no conversion errors.
// Entries that name no vertex from 1 to n are skipped, so with n = 5 and no names "3, 9, x" gives
// just 3. A list that cannot be split gives an empty result.
std::vector<std::uint16_t> TMainForm::MoreTerminalsOrNone(std::size_t n) const {
    std::vector<std::uint16_t> out;
    if (moreTerminals_.trimmed().isEmpty()) return out;
    try {
        for (const std::string& token : rel::SplitTerminalList(moreTerminals_.toStdString())) {
            const rel::TerminalReading reading = rel::ReadTerminal(names_, sharedNames_, n, token);
            if (reading.vertex) {
                out.push_back(*reading.vertex);
            } else if (reading.number) {
                try {
                    const std::uint16_t v = rel::ParseInteger16(*reading.number);
                    if (v >= 1 && v <= n) out.push_back(v);
                } catch (const rel::ConversionError&) {}
            }
        }
    } catch (const rel::ConversionError&) {}
    return out;
}

// Takes v out of the list if it is there, else appends it. v must be at least 1: names_ is indexed
// with v - 1, and 0 stands below for an entry that names no vertex.
void TMainForm::ToggleMoreTerminal(std::uint16_t v) {
    // KAO holds n + 1 offsets and therefore n commas: "0,2,3,4,8,10" has five, for five vertices.
    // Counting them avoids parsing the graph, which may be half typed at this moment.
    const std::size_t n = EditKAO->text().count(',');
    // By name where the vertex has one of its own, as the user knows it.
    const QString token = v <= names_.size() && !names_[v - 1].empty()
                              ? QString::fromStdString(names_[v - 1])
                              : QString::number(v);
    QStringList kept;
    bool listed = false;
    try {
        for (const std::string& field : rel::SplitTerminalList(moreTerminals_.toStdString())) {
            if (field.empty()) continue;
            const rel::TerminalReading reading = rel::ReadTerminal(names_, sharedNames_, n, field);
            // 0 stays in w when the entry can be read neither as a vertex nor as a number; it then
            // differs from v, and the entry is kept as the user typed it.
            std::uint16_t w = reading.vertex.value_or(0);
            if (!reading.vertex && reading.number) {
                try {
                    w = rel::ParseInteger16(*reading.number);
                } catch (const rel::ConversionError&) {}
            }
            // Entries are compared by the vertex they mean, not by their text, so a vertex listed
            // once by name and once by number loses both entries in one go.
            if (w == v) {
                listed = true;
                continue;
            }
            kept << ListField(QString::fromStdString(field));
        }
    } catch (const rel::ConversionError&) {
        kept = QStringList{moreTerminals_.trimmed()}; // left as typed; the vertex goes after it
    }
    if (!listed) kept << ListField(token);
    SetMoreTerminals(kept.join(", "));
}

// The steps run from the text to its meaning: the graph and D are parsed, the graph is checked,
// and then the terminals are read, as their range and names depend on a sound vertex count. The
// first problem ends the reading, so later fields are not reported. read is set at the very end,
// so each early return and each caught error gives false.
bool TMainForm::ReadQuery(rel::Graph& G, std::uint16_t& s, std::uint16_t& t, std::uint16_t& D) {
    SetStatus({}); // a rule named by an earlier refusal is no longer news
    bool read = false;
    Guarded(*this, [&] {
        ReadGraph(*this, G);
        D = ReadBound(Edit26);
        if (!CheckGraph(*this, G)) {
            ReportMissingGraph(G);
            return;
        }
        s = ReadTerminal(Edit29, G.KAO.size() - 1);
        t = ReadTerminal(Edit30, G.KAO.size() - 1);
        if (auto error = rel::TerminalsError(G, s, t)) {
            sink_->ShowMessage(this, QString::fromStdString(*error) + '.');
            return;
        }
        read = true;
    });
    return read;
}

// For callers that want a vertex or nothing, without a message. 0 can serve as "none" because
// vertices count from 1; a typed 0 gives the same answer.
std::uint16_t TMainForm::TerminalOrNone(const QLineEdit* edit, std::size_t n) const {
    try {
        const std::uint16_t v = ReadTerminal(edit, n);
        return v <= n ? v : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Tries the text as a vertex name first and as a number second. The range of a number is not
// checked here: ReadQuery leaves that to TerminalsError, and TerminalOrNone compares with n
// itself.
std::uint16_t TMainForm::ReadTerminal(const QLineEdit* edit, std::size_t n) const {
    // Names by the rule of every front end; numbers with the form's own syntax and messages.
    const rel::TerminalReading reading = rel::ReadTerminal(names_, sharedNames_, n, Text(edit));
    if (reading.refusal) throw std::invalid_argument(*reading.refusal); // shown as a sentence
    if (reading.vertex) return *reading.vertex;
    try {
        return rel::ParseInteger16(*reading.number);
    } catch (const rel::ConversionError&) {
        // On a graph with names, a word is more likely a name than a mistyped number.
        if (std::all_of(names_.begin(), names_.end(),
                        [](const auto& name) { return name.empty(); }))
            throw;
        // Reached when at least one vertex has a name. On a graph without names, the number error
        // is passed on unchanged, since a hint about names would mislead there.
        throw std::invalid_argument("no vertex is called '" + rel::ShowToken(Text(edit)) +
                                    "', and it is not a vertex number");
    }
}

void TMainForm::ReportMissingGraph(const rel::Graph& G) {
    sink_->ShowMessage(this, "Missing Graph");
    // The box keeps its fixed text; the status line says which rule the graph breaks.
    if (auto rule = rel::ConventionError(G))
        SetStatus("Missing Graph: " + QString::fromStdString(*rule));
}

void TMainForm::StartCalculation(rel::Graph G, std::vector<std::uint16_t> K, std::uint16_t D) {
    // Tick overwrites the time label during the run. The old text is kept so that a cancelled or
    // failed run can put it back beside the old result, which stays in its field.
    timeBefore_ = L117->text();
    clock_.start();
    terminalCount_ = K.size();
    // Each run gets a new meter, so bounds from the run before cannot show up in this one. The
    // worker's closure holds a shared pointer of its own, because AnytimeOptions takes a bare
    // pointer and the meter must live as long as the calculation.
    meter_ = std::make_shared<rel::BoundsMeter>();
    run_.Start(
        this, options_,
        [G = std::move(G), K = std::move(K), D,
         meter = meter_](const rel::FactoringOptions& options) {
            // Cancel and the memory budget end it with guaranteed bounds.
            rel::AnytimeOptions anytime;
            anytime.meter = meter.get();
            return rel::RunQueryWithin(G, K, D, options, anytime);
        },
        [this](const Outcome& outcome) { Finish(outcome); });
    // Comes after Start, because UpdateLocks does not use the flag passed here but asks
    // IsCalculating() for the button's text.
    SetRunning(true);
    SetStatus("Calculating...");
}

void TMainForm::Finish(const Outcome& outcome) {
    // Done before anything is shown: an error box holds up the code below until it is closed, and
    // the ticker must not overwrite the final time and status in the meantime.
    SetRunning(false);
    switch (outcome.kind) {
    case Outcome::Done: {
        // A run stopped early by Cancel or by the memory budget can also arrive as Done, with
        // bounds in place of a value. It has to be sorted out first, since the code below shows
        // the result as exact.
        if (!outcome.result.exact()) {
            ShowBounds(outcome.result);
            break;
        }
        const rel::QueryResult& q = outcome.result.query;
        Edit25->setText(QString::fromStdString(rel::FormatGeneral(q.reliability, separator_)));
        LabelQ->setText("Unreliability: " +
                        QString::fromStdString(rel::FormatScientific(q.unreliability, separator_)));
        // The time measured by the calculation itself replaces the ticker's last value. The label
        // shows whole seconds, so 1234.567 ms appear there as one second and in full in the status
        // line.
        const double ms = q.seconds * 1000.0;
        L117->setText(FormatDuration(qint64(ms), locale_));
        QStringList engines;
        // Several counters can be above zero in one run, as different blocks may be solved by
        // different engines. With diagram and layer blocks the status reads "by decision diagram,
        // automatic edge order and layer sum"; with none at all it says that no factoring was
        // needed.
        if (q.stats.diagramBlocks > 0)
            engines << (options_.edgeOrder == rel::EdgeOrder::Input
                            ? "decision diagram, input edge order"
                            : "decision diagram, automatic edge order");
        if (q.stats.layerBlocks > 0) engines << "layer sum";
        if (q.stats.classicalBlocks > 0) engines << "classical frontier search";
        if (q.stats.factoredBlocks > 0)
            engines << (options_.method == rel::Method::Plain ? "plain factoring" : "factoring");
        if (q.stats.terminalRuns > 0) engines << "distance frontier search";
        SetStatus(
            "Calculated in " + locale_.toString(ms, 'f', 3) + " ms" +
            (engines.isEmpty() ? QString(" (no factoring needed)")
                               : " by " + engines.join(" and ")) +
            (terminalCount_ > 2
                 ? ", every pair of " + locale_.toString(qulonglong(terminalCount_)) + " terminals"
                 : QString()));
        break;
    }
    case Outcome::Cancelled:
        // The result field still holds the value of the last finished run, so its time goes back
        // beside it.
        L117->setText(timeBefore_);
        SetStatus("Cancelled");
        break;
    case Outcome::Failed: {
        const QString error = Sentence(QString::fromStdString(outcome.failure.message));
        L117->setText(timeBefore_);
        SetStatus("Stopped: " + error);
        sink_->ShowError(this, error);
        break;
    }
    }
}

void TMainForm::ShowBounds(const rel::AnytimeResult& run) {
    const rel::ReliabilityBounds& b = run.bounds;
    // The flag tells FormatBound whether it formats the lower or the upper end, so it must match
    // the bound passed with it. The reliability gets 8 digits, the unreliability 3.
    auto shown = [&](double x, bool upper, int digits) {
        return QString::fromStdString(rel::FormatBound(x, digits, upper, separator_));
    };
    Edit25->setText("between " + shown(b.lower, false, 8) + " and " + shown(b.upper, true, 8));
    LabelQ->setText("Unreliability: between " + shown(b.failureLower, false, 3) + " and " +
                    shown(b.failureUpper, true, 3));
    L117->setText(FormatDuration(qint64(run.seconds * 1000.0), locale_));
    const QString bounds = ": the value lies between the bounds shown, not calculated exactly";
    if (run.stop == rel::StopCause::Memory) {
        const QString error = Sentence(QString::fromStdString(run.message));
        // Sentence has put a point at the end; it is cut off here because the text goes on with a
        // colon. The box below shows the full sentence.
        SetStatus("Stopped: " + error.left(error.size() - 1) + bounds);
        // A box appears for the memory stop but not for a cancel, which the user asked for.
        sink_->ShowError(this, error);
    } else {
        SetStatus("Cancelled" + bounds);
    }
}

void TMainForm::CancelCalculation() {
    if (IsRunning()) run_.Cancel();
}

void TMainForm::StopAndWait() {
    // SetRunning(false) normally comes from Finish; here the form has to be unlocked directly when
    // a run was stopped.
    if (run_.StopAndWait()) SetRunning(false);
}

void TMainForm::SetRunning(bool running) {
    if (running)
        ticker_->start();
    else
        ticker_->stop();
    UpdateLocks();
}

void TMainForm::SetProfileRunning(bool running) {
    // The ticker is left alone, unlike in SetRunning: it reports clock_ and run_, which belong to
    // the form's own calculation and not to the profile's.
    profileRunning_ = running;
    UpdateLocks();
}

void TMainForm::UpdateLocks() {
    // The form's own run turns the button into Cancel, while a profile run disables it. Either
    // kind of run locks the input. The fields become read-only rather than disabled, so their text
    // can still be selected and copied during a run.
    const bool own = IsCalculating(), any = IsRunning();
    DiamConstrRelCalc->setText(own ? "Cancel" : "Calculate");
    DiamConstrRelCalc->setEnabled(!profileRunning_);
    for (QLineEdit* field : {EditKAO, EditFO, PEdit, Edit29, Edit30, Edit26})
        field->setReadOnly(any);
    Button3->setEnabled(!any);
    if (any)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    emit RunningChanged(any);
}

void TMainForm::SetStatus(const QString& text) {
    status_ = text;
    emit StatusChanged(text);
}

void TMainForm::Tick() {
    if (!IsRunning()) return;
    L117->setText(FormatDuration(clock_.elapsed(), locale_));
    // Relaxed loads are enough: the two figures are just for display, and nothing else is read on
    // the strength of them. They may come from slightly different moments. Bytes are divided by 2
    // to the power 20, so 3145728 bytes show as 3.0 MiB.
    const auto steps = run_.Progress().steps.load(std::memory_order_relaxed);
    const auto bytes = run_.Progress().bytes.load(std::memory_order_relaxed);
    QString text = "Calculating... " + locale_.toString(qulonglong(steps)) + " steps, " +
                   locale_.toString(double(bytes) / double(1 << 20), 'f', 1) + " MiB in use";
    rel::ReliabilityBounds b;
    // Read says whether it could deliver bounds; until it does, the line shows steps and memory
    // alone.
    if (meter_ && meter_->Read(b))
        text += "; the value lies between " +
                QString::fromStdString(rel::FormatBound(b.lower, 6, false, separator_)) + " and " +
                QString::fromStdString(rel::FormatBound(b.upper, 6, true, separator_));
    SetStatus(text);
}

void TMainForm::Button3Click() {
    SetStatus({});
    Guarded(*this, [this] {
        const std::uint16_t N = ReadInteger(Edit7);
        const std::uint16_t M = ReadInteger(Edit8);
        if (auto error = rel::NMGraphCountsError(N, M)) {
            sink_->ShowMessage(this, QString::fromStdString(*error) + '.');
            return;
        }
        rel::Graph G;
        rel::GenerateNMGraph(N, M, G);
        // The graph is complete at this point, so a refused count or a failed generation leaves
        // neither an undo step nor a changed field. It must come before ShowGraph, which replaces
        // the texts to be remembered.
        RememberForUndo();
        ShowGraph(*this, G);
        // A new graph: one reliability for every edge, and no names.
        names_.clear();
        sharedNames_.clear();
        links_.clear();
        UseOneReliability();
        emit GraphGenerated();
    });
}

void TMainForm::RememberForUndo() {
    // Enough to step back through a session's replacements; each is a whole graph's text.
    constexpr std::size_t Kept = 20;
    // At the limit the oldest snapshot makes room, so the twenty latest replacements can be
    // undone. Names, links, per-edge values and the window title are stored with the texts,
    // because they describe the same graph.
    if (undo_.size() == Kept) undo_.erase(undo_.begin());
    undo_.push_back({EditKAO->text(), EditFO->text(), PEdit->text(), commonP_, perEdge_, links_,
                     names_, sharedNames_, window()->windowTitle()});
    emit UndoAvailable(true);
}

void TMainForm::Undo() {
    if (undo_.empty() || IsRunning()) return;
    // Moved out and removed before the fields change, so that whatever reacts to the signals below
    // already finds a stack without this step.
    Snapshot back = std::move(undo_.back());
    undo_.pop_back();
    EditKAO->setText(back.kao);
    EditFO->setText(back.fo);
    names_ = std::move(back.names);
    sharedNames_ = std::move(back.sharedNames);
    links_ = std::move(back.links);
    // The order matters in both branches. SetPerEdge may store the current text of PEdit in
    // commonP_, so the remembered commonP_ is put in afterwards. UseOneReliability may write
    // commonP_ into PEdit, so the remembered text follows it.
    if (back.perEdge) {
        SetPerEdge(std::move(*back.perEdge));
        commonP_ = back.commonP;
    } else {
        UseOneReliability();
        PEdit->setText(back.p);
    }
    emit ReliabilitiesChanged();
    emit Restored(back.title);
    emit UndoAvailable(!undo_.empty());
}

void TMainForm::DropPerEdgeValues() {
    if (!perEdge_ || IsRunning()) return;
    RememberForUndo();
    UseOneReliability();
}

void ReadGraph(const TMainForm& form, rel::Graph& G) {
    // With one common value, PEdit is parsed along with the lists. In per-edge mode the field
    // holds the words "per edge", which are no number; the lists are then parsed with "0" in its
    // place, and the loop further down fills in the values.
    if (!form.HasPerEdge()) {
        G = rel::ReadGraphText(Text(form.EditKAO), Text(form.EditFO), Text(form.PEdit),
                               form.DecimalSeparator());
        const std::vector<std::uint32_t> links = LinksPerEntry(form, G);
        if (links.empty()) return;
        // Each FO entry of an edge of several links takes what they give together, its failure
        // probability beside it.
        if (G.Q.empty()) {
            // Q may be missing after the parsing, but ParallelLinks needs both chances of an edge.
            // It is filled for all entries at once, so that P and Q keep the same length: P = 0.75
            // gives Q = 0.25.
            G.Q.resize(G.P.size());
            for (std::size_t j = 0; j < G.P.size(); ++j) G.Q[j] = 1.0 - G.P[j];
        }
        for (std::size_t j = 0; j < G.P.size(); ++j) {
            // Single links already have their value. A probability outside 0 to 1 is left
            // untouched; the condition is written as a negation so that a NaN, which fails every
            // comparison, is skipped too.
            if (links[j] == 1 || !(G.P[j] >= 0.0 && G.P[j] <= 1.0)) continue;
            const rel::LinkChances edge = rel::ParallelLinks(G.P[j], G.Q[j], links[j]);
            G.P[j] = edge.p;
            G.Q[j] = edge.q;
        }
        return;
    }
    // The arrays as ever; each FO entry then takes its edge's own value. Entries outside 1..n
    // are left for the graph check to name.
    G = rel::ReadGraphText(Text(form.EditKAO), Text(form.EditFO), "0", '.');
    // An empty KAO is no graph: the graph check names it.
    if (G.KAO.empty()) return;
    const std::size_t n = G.KAO.size() - 1;
    // The lists have not been checked yet, so the loop stops at the first offset beyond the end of
    // FO and no index can run past it. A falling offset just gives an empty inner loop. With KAO
    // 0,2,3,4,8,10 vertex 4 owns the entries 4 to 7.
    for (std::size_t u = 1; u <= n && G.KAO[u] <= G.FO.size(); ++u)
        for (std::size_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j) {
            const auto key = TMainForm::KeyOf(std::uint16_t(u), G.FO[j]);
            const auto found = form.PerEdge().find({key.first, key.second});
            if (found == form.PerEdge().end()) {
                // An entry that is no vertex number cannot have an edge value. It keeps its 0
                // here, so that the message comes from the graph check and does not speak of a
                // missing reliability.
                if (G.FO[j] == 0 || G.FO[j] > n) continue;
                throw rel::ConversionError("The edge " + std::to_string(key.first) + "-" +
                                           std::to_string(key.second) +
                                           " has no reliability of its own: give it one in the "
                                           "Edges table, or use one reliability for every edge");
            }
            G.P[j] = found->second;
        }
}

// Gives one count for each FO entry, in the same order, with 1 where nothing is recorded. An empty
// result means that no edge has several links, which lets ReadGraph skip the whole adjustment.
std::vector<std::uint32_t> LinksPerEntry(const TMainForm& form, const rel::Graph& G) {
    if (form.Links().empty() || G.KAO.empty()) return {};
    std::vector<std::uint32_t> links(G.FO.size(), 1);
    const std::size_t n = G.KAO.size() - 1;
    for (std::size_t u = 1; u <= n && G.KAO[u] <= G.FO.size(); ++u)
        for (std::size_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            if (const auto found = form.Links().find(TMainForm::KeyOf(std::uint16_t(u), G.FO[j]));
                found != form.Links().end())
                links[j] = found->second;
    return links;
}

const TMainForm::EdgeReliabilities& TMainForm::PerEdge() const {
    // The function returns a reference, so the empty case needs an object that outlives the call.
    // Callers can search the result without asking first; HasPerEdge tells the two cases apart.
    static const EdgeReliabilities none;
    return perEdge_ ? *perEdge_ : none;
}

void TMainForm::SetPerEdge(EdgeReliabilities values) {
    // Saved just on the change from one value to many. On a second call the field already reads
    // "per edge", and saving that would lose the number UseOneReliability has to bring back.
    if (!perEdge_) commonP_ = PEdit->text();
    perEdge_ = std::move(values);
    PEdit->setText("per edge");
    PEdit->setEnabled(false);
    PEdit->setToolTip("Every edge has its own reliability: see the Edges table.\nUse one "
                      "reliability for every edge there to type one here again.");
    emit ReliabilitiesChanged();
}

void TMainForm::SetLinks(EdgeLinks links) {
    // An edge missing from the table counts as a single link, so entries of 0 or 1 are removed. An
    // empty table then means that there is nothing to combine, as LinksPerEntry assumes.
    std::erase_if(links, [](const auto& edge) { return edge.second <= 1; });
    links_ = std::move(links);
    emit ReliabilitiesChanged();
}

void TMainForm::UseOneReliability() {
    // Without per-edge values, commonP_ may be out of date, and writing it to the field would
    // overwrite what the user has typed.
    if (!perEdge_) return;
    perEdge_.reset();
    PEdit->setText(commonP_);
    PEdit->setEnabled(true);
    PEdit->setToolTip(commonPTip_);
    emit ReliabilitiesChanged();
}

void TMainForm::SetImportance(const std::vector<rel::EdgeImportance>& edges) {
    importance_.clear();
    for (const rel::EdgeImportance& e : edges) importance_[KeyOf(e.u, e.v)] = e;
    emit ImportanceChanged();
}

// The pointer leads into importance_ and becomes invalid once the values are replaced or dropped,
// so it should be used at once and not stored. Null means that there is no value for this edge.
const rel::EdgeImportance* TMainForm::ImportanceOf(std::uint16_t u, std::uint16_t v) const {
    const auto found = importance_.find(KeyOf(u, v));
    return found == importance_.end() ? nullptr : &found->second;
}

// Gives the value a calculation would use for one edge, or nothing if the edge has no value of its
// own or the common field holds no probability. Link counts are applied to the common value but
// not to per-edge values, just as in ReadGraph.
std::optional<double> TMainForm::EdgeReliability(std::uint16_t u, std::uint16_t v) const {
    if (perEdge_) {
        const auto found = perEdge_->find(TMainForm::KeyOf(u, v));
        if (found == perEdge_->end()) return std::nullopt;
        return found->second;
    }
    const std::optional<double> p = CommonReliability();
    if (!p) return std::nullopt;
    const auto links = links_.find(KeyOf(u, v));
    if (links == links_.end()) return p;
    // The failure chance is taken from the typed text and not as 1 - p, because p is already
    // rounded: 0.99999999999999999999 is stored as 1, and the difference would be 0. The text is
    // known to parse, as CommonReliability has just read it.
    return rel::ParallelLinks(*p, rel::ComplementOfDecimal(Text(PEdit), separator_), links->second)
        .p;
}

// Silent on purpose of its result type: unreadable text, a value outside 0 to 1 and per-edge mode
// all give nothing instead of a message, so it can be asked while the user is still typing.
std::optional<double> TMainForm::CommonReliability() const {
    if (perEdge_) return std::nullopt;
    try {
        const double p = rel::ParseFloat(Text(PEdit), separator_);
        if (p >= 0.0 && p <= 1.0) return p;
    } catch (const rel::ConversionError&) {}
    return std::nullopt;
}

bool CheckGraph(TMainForm& form, const rel::Graph& G) {
    const rel::GraphVerdict verdict = rel::CheckGraph(G);
    if (verdict == rel::GraphVerdict::Empty) form.Sink().ShowMessage(&form, "Empty Graph");
    return verdict == rel::GraphVerdict::Accepted;
}

void ShowGraph(TMainForm& form, const rel::Graph& G) {
    // Both fields are emptied before either is filled, since each change emits textChanged at
    // once. A listener can thus see the new KAO beside an empty FO, but not beside the FO of the
    // old graph.
    form.EditKAO->clear();
    form.EditFO->clear();
    form.EditKAO->setText(QString::fromStdString(rel::ShowGraphText(G.KAO)));
    form.EditFO->setText(QString::fromStdString(rel::ShowGraphText(G.FO)));
}

// Whole seconds are cut off, not rounded, so 999 ms show as zero. Hours are neither padded nor
// wrapped at a day: 3725000 ms give 1:02:05 and 90000000 ms give 25:00:00.
QString FormatDuration(qint64 milliseconds, const QLocale& locale) {
    // The separator that follows the hours in the locale's long time format.
    QChar separator = ':';
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const qsizetype hour = format.indexOf(QRegularExpression("[hH]"));
    if (hour >= 0) {
        qsizetype after = hour;
        while (after < format.size() && (format[after] == 'h' || format[after] == 'H')) ++after;
        // The format "HH.mm.ss" gives a point. If a letter or nothing follows the hours, there is
        // no separator to take over and the colon stays.
        if (after < format.size() && !format[after].isLetter()) separator = format[after];
    }
    const qint64 seconds = milliseconds / 1000;
    return QString("%1%2%3%2%4")
        .arg(seconds / 3600)
        .arg(separator)
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}
