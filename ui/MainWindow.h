// The application window around the form: menus, status line, scrolling and the icon.
//
// The form keeps its fixed arrangement; the window sits it in a scroll area, so that on a screen
// smaller than the form (a large scale factor or font) every control stays reachable, and passes
// the form's status line on to the status bar. The profile panel docks beside the form, hidden
// until View > Profile asks for it, so that the form's window is unchanged without it.
#pragma once

#include "ui/ReliabilityUnit.h"

#include <QMainWindow>

class ProfilePanel;
class QDockWidget;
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
    ProfilePanel* Profile() const { return profile_; }
    QDockWidget* ProfileDock() const { return profileDock_; }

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
    ProfilePanel* profile_;
    QDockWidget* profileDock_;
};
