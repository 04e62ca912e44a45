// The native child window the library paints the running job into: its X11 window id is
// the job's CompositeJob.window, and Qt never paints over it.
#pragma once

#include <QWidget>

class JobPreview : public QWidget {
    Q_OBJECT
public:
    explicit JobPreview(QWidget* parent = nullptr);

    unsigned long windowId();  // made native on first use
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};
