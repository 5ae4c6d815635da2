#include "ui/MainWindow.h"

#include "ui/ProfilePanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#ifndef RELIABILITY_VERSION
#define RELIABILITY_VERSION "unknown"
#endif

ReliabilityWindow::ReliabilityWindow(QLocale locale, std::shared_ptr<MessageSink> sink,
                                     QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("ReliabilityWindow");
    setWindowTitle("Reliability");
    setWindowIcon(AppIcon());

    form_ = new TMainForm(std::move(locale), std::move(sink));
    form_->setMinimumSize(form_->size());
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("FormScroll");
    scroll_->setWidget(form_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    setCentralWidget(scroll_);

    auto* file = menuBar()->addMenu("&File");
    auto* quit = file->addAction("&Quit", this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    quit->setObjectName("QuitAction");
    auto* edit = menuBar()->addMenu("&Edit");
    auto* copy = edit->addAction("&Copy result", this, &ReliabilityWindow::CopyResult);
    copy->setShortcut(QKeySequence("Ctrl+Shift+C"));
    copy->setObjectName("CopyResultAction");
    profile_ = new ProfilePanel(form_);
    profileDock_ = new QDockWidget("Profile", this);
    profileDock_->setObjectName("ProfileDock");
    profileDock_->setWidget(profile_);
    addDockWidget(Qt::RightDockWidgetArea, profileDock_);
    profileDock_->hide();
    // Showing the panel widens the window by its width, as far as the screen allows.
    connect(profileDock_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!visible || profileDock_->isFloating()) return;
        const int wanted = form_->width() + profileDock_->sizeHint().width() + 24;
        int room = wanted;
        if (const QScreen* screen = this->screen()) room = screen->availableGeometry().width();
        if (width() < std::min(wanted, room)) resize(std::min(wanted, room), height());
    });
    auto* view = menuBar()->addMenu("&View");
    QAction* showProfile = profileDock_->toggleViewAction();
    showProfile->setText("&Profile");
    showProfile->setShortcut(QKeySequence("Ctrl+P"));
    showProfile->setObjectName("ProfileAction");
    view->addAction(showProfile);

    auto* help = menuBar()->addMenu("&Help");
    auto* keys = help->addAction("&Keyboard shortcuts", this, &ReliabilityWindow::ShowShortcuts);
    keys->setShortcut(QKeySequence::HelpContents);
    help->addAction("&About Reliability", this, &ReliabilityWindow::ShowAbout);

    statusBar()->setObjectName("StatusBar");
    connect(form_, &TMainForm::StatusChanged, this,
            [this](const QString& text) { statusBar()->showMessage(text); });

    // As large as the form with its bars, but never larger than the screen: the scroll area
    // takes over where the screen is too small.
    const QSize content =
        form_->size() + QSize(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    QSize size = content;
    if (const QScreen* screen = this->screen()) {
        const QSize room = screen->availableGeometry().size();
        size = size.boundedTo(room);
    }
    setMinimumSize(size);
    resize(size);
}

QIcon ReliabilityWindow::AppIcon() {
    QIcon icon;
    for (int side : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/reliability-%1.png").arg(side), QSize(side, side));
    return icon;
}

void ReliabilityWindow::CopyResult() {
    QApplication::clipboard()->setText(form_->Edit25->text());
}

void ReliabilityWindow::ShowShortcuts() {
    QMessageBox::information(this, "Keyboard shortcuts",
                             "Return in a graph, reliability, terminal or bound field: Calculate\n"
                             "Return in a count field: Generate NM graph\n"
                             "Esc: cancel a running calculation\n"
                             "Ctrl+Shift+C: copy the result\n"
                             "Ctrl+P: show or hide the profile panel\n"
                             "F1: this list\n"
                             "Ctrl+Q: quit");
}

void ReliabilityWindow::ShowAbout() {
    QMessageBox::about(
        this, "About Reliability",
        QString("<p><b>Reliability %1</b></p>"
                "<p>The exact two-terminal diameter-constrained reliability of a network: the "
                "probability that the working edges join s and t by a path of at most D edges.</p>"
                "<p>Built with Qt %2 (GNU LGPL version 3), Qt Charts (GNU GPL version 3), the "
                "GNU Multiple Precision Arithmetic Library (GNU LGPL version 3) and the C++ "
                "standard library of GCC (GPL version 3 with the runtime library exception).</p>")
            .arg(RELIABILITY_VERSION, qVersion()));
}

void ReliabilityWindow::closeEvent(QCloseEvent* event) {
    form_->StopAndWait();
    profile_->StopAndWait();
    event->accept();
}
