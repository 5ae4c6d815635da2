// The application window around the form: menus, status line, scrolling and the icon.
//
// The form keeps its fixed arrangement; the window sits it in a scroll area, so that on a screen
// smaller than the form (a large scale factor or font) every control stays reachable, and passes
// the form's status line on to the status bar.
#pragma once

#include "ui/ReliabilityUnit.h"

#include <QMainWindow>

class QScrollArea;

class ReliabilityWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ReliabilityWindow(
        QLocale locale = QLocale::system(),
        std::shared_ptr<MessageSink> sink = std::make_shared<MessageBoxSink>(),
        QWidget* parent = nullptr);

    TMainForm* Form() const { return form_; }
    QScrollArea* Scroll() const { return scroll_; }

    // The window's icon, from the application's SVG.
    static QIcon AppIcon();

public slots:
    void CopyResult();
    void ShowShortcuts();
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TMainForm* form_;
    QScrollArea* scroll_;
};
