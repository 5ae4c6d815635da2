#include "ui/ReliabilityUnit.h"

#include "graph/GenerateKGraphUnit.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "textform/GraphText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>

#include <exception>
#include <limits>
#include <new>

TMainForm* MainForm = nullptr;

namespace {

const QString Title = QStringLiteral("Reliability");

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::uint16_t ReadInteger(const QLineEdit* edit) {
    return rel::ParseInteger16(Text(edit));
}

// The locale's decimal separator when it is a single ASCII character, else a point.
char SeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point[0].unicode() < 128) return char(point[0].unicode());
    return '.';
}

// Runs one command; an error that leaves it is shown and the window goes on unchanged.
template <typename Command> void Guarded(TMainForm& form, Command command) {
    try {
        command();
    } catch (const rel::ConversionError& e) {
        form.Sink().ShowError(&form, QString::fromStdString(e.what()) + '.');
    } catch (const rel::MemoryLimitExceeded& e) {
        form.Sink().ShowError(&form, QString::fromStdString(e.what()));
    } catch (const std::bad_alloc&) {
        form.Sink().ShowError(&form, QStringLiteral("Out of memory: the calculation was stopped."));
    } catch (const std::exception& e) {
        QString text = QString::fromStdString(e.what());
        if (!text.isEmpty()) text[0] = text[0].toUpper();
        form.Sink().ShowError(&form, text + '.');
    }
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
    auto* control = new Control(text, form);
    control->setObjectName(name);
    control->setGeometry(place);
    control->setFont(font);
    return control;
}

} // namespace

void MessageBoxSink::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, Title, text, QMessageBox::Ok);
}

void MessageBoxSink::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, Title, text, QMessageBox::Ok);
}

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

    // A graph of 32767 edges takes some 300000 characters: far beyond a line edit's default limit.
    for (QLineEdit* field : {EditKAO, EditFO}) field->setMaxLength(std::numeric_limits<int>::max());

    QWidget* order[] = {Edit25, DiamConstrRelCalc, Edit29, Edit30, Edit26,
                        EditFO, EditKAO,           PEdit,  Edit8,  Edit7,
                        Button3};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(DiamConstrRelCalc, &QPushButton::clicked, this, &TMainForm::DiamConstrRelCalcClick);
    connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
    for (QLineEdit* field : {EditKAO, EditFO, PEdit, Edit29, Edit30, Edit26})
        connect(field, &QLineEdit::returnPressed, this, &TMainForm::DiamConstrRelCalcClick);
    for (QLineEdit* field : {Edit7, Edit8})
        connect(field, &QLineEdit::returnPressed, this, &TMainForm::Button3Click);
}

void TMainForm::DiamConstrRelCalcClick() {
    Guarded(*this, [this] {
        rel::Graph G;
        ReadGraph(*this, G);
        const std::uint16_t D = ReadInteger(Edit26);
        if (!CheckGraph(*this, G)) {
            sink_->ShowMessage(this, "Missing Graph");
            return;
        }
        const std::uint16_t s = ReadInteger(Edit29);
        const std::uint16_t t = ReadInteger(Edit30);
        if (auto error = rel::TerminalsError(G, s, t)) {
            sink_->ShowMessage(this, QString::fromStdString(*error) + '.');
            return;
        }
        QElapsedTimer timer;
        timer.start();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        const double R = rel::RunQuery(G, s, t, D).reliability;
        const qint64 elapsed = timer.elapsed();
        Edit25->setText(QString::fromStdString(rel::FormatGeneral(R, separator_)));
        L117->setText(FormatDuration(elapsed, locale_));
    });
}

void TMainForm::Button3Click() {
    Guarded(*this, [this] {
        const std::uint16_t N = ReadInteger(Edit7);
        const std::uint16_t M = ReadInteger(Edit8);
        if (auto error = rel::NMGraphCountsError(N, M)) {
            sink_->ShowMessage(this, QString::fromStdString(*error) + '.');
            return;
        }
        rel::Graph G;
        rel::GenerateNMGraph(N, M, G);
        ShowGraph(*this, G);
    });
}

void ReadGraph(const TMainForm& form, rel::Graph& G) {
    G = rel::ReadGraphText(Text(form.EditKAO), Text(form.EditFO), Text(form.PEdit),
                           form.DecimalSeparator());
}

bool CheckGraph(TMainForm& form, const rel::Graph& G) {
    const rel::GraphVerdict verdict = rel::CheckGraph(G);
    if (verdict == rel::GraphVerdict::Empty) form.Sink().ShowMessage(&form, "Empty Graph");
    return verdict == rel::GraphVerdict::Accepted;
}

void ShowGraph(TMainForm& form, const rel::Graph& G) {
    form.EditKAO->clear();
    form.EditFO->clear();
    form.EditKAO->setText(QString::fromStdString(rel::ShowGraphText(G.KAO)));
    form.EditFO->setText(QString::fromStdString(rel::ShowGraphText(G.FO)));
}

QString FormatDuration(qint64 milliseconds, const QLocale& locale) {
    // The separator that follows the hours in the locale's long time format.
    QChar separator = ':';
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const qsizetype hour = format.indexOf(QRegularExpression("[hH]"));
    if (hour >= 0) {
        qsizetype after = hour;
        while (after < format.size() && (format[after] == 'h' || format[after] == 'H')) ++after;
        if (after < format.size() && !format[after].isLetter()) separator = format[after];
    }
    const qint64 seconds = milliseconds / 1000;
    return QString("%1%2%3%2%4")
        .arg(seconds / 3600)
        .arg(separator)
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}
