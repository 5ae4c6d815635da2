// The main window: one form with the inputs of a reliability query and of the graph generator.
//
// Data flow
//   "Calculate":  EditKAO, EditFO, PEdit --ReadGraph--> Graph;  Edit26 --> D
//                 Graph --CheckGraph--> "Empty Graph" / "Missing Graph", or on:
//                 Edit29, Edit30 --> s, t --CalcDiamConstrReliab--> Edit25 (general format)
//                 and the elapsed time --> L117
//   "Generate NM graph":  Edit7, Edit8 --> N, M --GenerateNMGraph--> ShowGraph --> EditKAO, EditFO
// Every command reads the fields anew; the window keeps no state of its own between commands.
// Messages and errors go through a MessageSink so that tests can watch them without a modal loop.
#pragma once

#include "graph/TypesUnit.h"

#include <QLocale>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

// Where the window's message boxes go.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A fixed text in a box with an OK button ("Empty Graph", "Missing Graph").
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // An error that ended a command, in an error box titled with the application's title.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

// The real boxes, modal, as the user sees them.
class MessageBoxSink : public MessageSink {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
};

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // locale gives the decimal separator and the time separator (the system's by default).
    explicit TMainForm(QLocale locale = QLocale::system(),
                       std::shared_ptr<MessageSink> sink = std::make_shared<MessageBoxSink>(),
                       QWidget* parent = nullptr);

    QLabel* Label8;
    QLabel* Label4;
    QLabel* Label1;
    QLineEdit* EditKAO;
    QLabel* Label2;
    QLineEdit* EditFO;
    QLabel* Label6;
    QLineEdit* PEdit;
    QLabel* Label3;
    QLineEdit* Edit29;
    QLineEdit* Edit30;
    QLabel* Label75;
    QLineEdit* Edit26;
    QLabel* Label7;
    QLabel* Label14;
    QLineEdit* Edit7;
    QLabel* Label24;
    QLineEdit* Edit8;
    QPushButton* Button3;
    QLabel* Label5;
    QPushButton* DiamConstrRelCalc;
    QLabel* Label73;
    QLabel* L117;
    QLabel* Label92;
    QLineEdit* Edit25;

    char DecimalSeparator() const { return separator_; }
    MessageSink& Sink() const { return *sink_; }

public slots:
    void DiamConstrRelCalcClick();
    void Button3Click();

private:
    QLocale locale_;
    char separator_;
    std::shared_ptr<MessageSink> sink_;
};

// The application's one main window, set by the program start.
extern TMainForm* MainForm;

// The graph of the form's fields (KAO, FO, edge reliability, read in that order).
// Throws rel::ConversionError at the first text that is not a number.
void ReadGraph(const TMainForm& form, rel::Graph& G);

// Whether G may be calculated; shows "Empty Graph" for a KAO of one number and nothing else.
bool CheckGraph(TMainForm& form, const rel::Graph& G);

// Writes KAO and FO of G into EditKAO and EditFO.
void ShowGraph(TMainForm& form, const rel::Graph& G);

// A duration as hours, minutes and seconds with the locale's time separator: "0:00:05".
QString FormatDuration(qint64 milliseconds, const QLocale& locale);
