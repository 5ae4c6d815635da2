#include "ui/PanelScroll.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

PanelScroll::PanelScroll(QWidget* panel, QWidget* parent) : QScrollArea(parent) {
    setWidget(panel);
    // The panel's size is set here (Fit), not by QScrollArea: a resizable widget with a
    // height-for-width would get its preferred height, taller than the view.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    panel->installEventFilter(this);
}

QSize PanelScroll::Around(QSize panel) const {
    return panel + QSize(verticalScrollBar()->sizeHint().width(), 0);
}

QSize PanelScroll::sizeHint() const {
    return Around(widget()->sizeHint());
}

QSize PanelScroll::Least() const {
    // The panel's layout, once active, holds the panel to its minimum size, which can exceed
    // the hint taken before (a table filled since).
    return widget()->minimumSizeHint().expandedTo(widget()->minimumSize());
}

QSize PanelScroll::minimumSizeHint() const {
    const QSize panel = Least();
    return Around(QSize(panel.width(), std::min(panel.height(), 8 * fontMetrics().height())));
}

void PanelScroll::Fit() {
    QWidget* panel = widget();
    const int width = std::max(viewport()->width(), Least().width());
    const QLayout* layout = panel->layout();
    const int least = layout && layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width)
                                                            : Least().height();
    const QSize size(width, std::max(viewport()->height(), least));
    if (panel->size() != size) panel->resize(size);
}

void PanelScroll::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Fit();
}

bool PanelScroll::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // The panel's least size may have changed (a table filled, a note set): the dock asks
        // this area again.
        updateGeometry();
        Fit();
    }
    return handled;
}
