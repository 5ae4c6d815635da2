// The application window around the form: menus, status line, scrolling and the icon.
//
// The form keeps its fixed arrangement; the window sits it in a scroll area, so that on a screen
// smaller than the form (a large scale factor or font) every control stays reachable, and passes
// the form's status line on to the status bar. The profile panel and the graph panel (edges
// table and drawing) dock beside the form, hidden until the View menu asks for them, so that the
// form's window is unchanged without them.
//
// Files: File > Open, a dropped file or a recent file --ReadGraphFile--> KAO, FO, the per-edge
// reliabilities (or PEdit when every edge has the same) and the vertex names; a bad file gives an
// error box and changes nothing. File > Save As: the form's graph as Calculate reads it
// --WriteGraphFile--> the file, in the format of its extension.
#pragma once

#include "ui/ReliabilityUnit.h"

#include <QMainWindow>

class GraphPanel;
class ProfilePanel;
class QDockWidget;
class QLabel;
class QMenu;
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
    GraphPanel* Graph() const { return graph_; }
    QDockWidget* GraphDock() const { return graphDock_; }

    // Reads a graph file into the form; false, after an error box, when it cannot.
    bool OpenFile(const QString& path);
    // Writes the form's graph to a file in the format of its extension (GraphML without one);
    // false, after a message, when it cannot.
    bool SaveFile(const QString& path);
    // The files last opened or saved, the latest first.
    QStringList RecentFiles() const;

    // The status line: the form's status, or what the last file command did.
    QString StatusLine() const;
    void ShowStatus(const QString& text);

    // The window's icon, from the application's SVG.
    static QIcon AppIcon();

public slots:
    void OpenDialog();
    void SaveAsDialog();
    void CopyResult();
    void ShowShortcuts();
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void RememberFile(const QString& path);
    void FillRecentMenu();
    void ShowDockGrown(QDockWidget* dock);
    // Shrinks and moves the window so that it fits the screen with its frame and title bar.
    void FitToScreen();

    TMainForm* form_;
    QScrollArea* scroll_;
    ProfilePanel* profile_;
    QDockWidget* profileDock_;
    GraphPanel* graph_;
    QDockWidget* graphDock_;
    QMenu* recentMenu_;
    QList<QAction*> fileActions_; // disabled while a calculation runs
    QAction* undo_;
    QLabel* statusLine_;
    bool fitted_ = false;
};
