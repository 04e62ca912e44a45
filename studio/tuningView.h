// The keyed picture, fitted into the widget with its proportions kept.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class TuningView : public QWidget {
    Q_OBJECT
public:
    explicit TuningView(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // A line in place of the picture ("Open a foreground and a background").
    void setMessage(const QString& message);
    const QImage& picture() const { return picture_; }
    // Where the picture lies in the widget.
    QRect pictureRect() const;

    QSize sizeHint() const override { return {640, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QString message_;
};
