// The keyed picture's view.
#include "tuningView.h"

#include <QPainter>

// Holds one picture and one message and paints them on a dark ground, the message last and so on
// top. A new picture drops the message, while a new message leaves the picture held.
TuningView::TuningView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 180);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TuningView::setPicture(const QImage& picture) {
    picture_ = picture;
    message_.clear();
    update();
}

void TuningView::setMessage(const QString& message) {
    message_ = message;
    update();
}

QRect TuningView::pictureRect() const {
    if (picture_.isNull()) return {};
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void TuningView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from erasing first, so this fill must cover the whole widget or
    // old pixels stay in the margins.
    painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    if (!picture_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(), picture_);
    }
    if (!message_.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, message_);
    }
}
