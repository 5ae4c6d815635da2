// The scroll area around a panel in a dock. It is as wide as the panel needs (a dock never
// scrolls sideways) and asks for the panel's whole height, so that docks stacked beside the form
// share the height by what their panels need; where the window is shorter than that, the panel
// keeps its least height and scrolls instead of running over the dock below. Its least height
// follows the panel's width: a summary that wraps onto more lines makes the panel taller, but
// the panel is never stretched past the view to its preferred height.
#pragma once

#include <QScrollArea>

class PanelScroll : public QScrollArea {
public:
    // Takes the panel, as QScrollArea::setWidget does.
    PanelScroll(QWidget* panel, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panel across the whole view, and down to its least height for that width.
    void Fit();
    QSize Least() const;
    QSize Around(QSize panel) const;
};
