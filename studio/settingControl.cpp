// One control of the settings panel.
#include "settingControl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

namespace {

// The unit as a short suffix where there is one.
QString unitSuffix(const QString& unit) {
    if (unit.startsWith(QStringLiteral("percent"))) return QStringLiteral(" %");
    return {};
}

// A slider is only useful over a span a hand can sweep.
constexpr long long kLongestSlider = 2000;

}  // namespace

// Fills columns 0 to 3 of one grid row: label, slider if there is one, spin box, reset; a switch's
// check box spans the middle two. row is kept by reference and its address goes out with
// changed(), so it must outlive the control, as the rows of settingRows() do.
SettingControl::SettingControl(const SettingRow& row, QGridLayout* grid, int gridRow, QWidget* parent)
    : QObject(parent), row_(row) {
    // One arg() call fills all places in a single pass, so a % in the meaning is not taken for a
    // place. The meaning is escaped because the tags make the tip rich text.
    const QString tip = QStringLiteral("<b>%1</b> (%2, KeySettings.%3)<br>%4.<br>Unit: %5%6; default: %7")
                            .arg(row.label, row.option, row.field, row.meaning.toHtmlEscaped(), row.unit,
                                 row.rangeStated ? QStringLiteral("; range: %1 to %2").arg(row.low).arg(row.high)
                                                 : QString(),
                                 row.isSwitch ? (row.defaultValue != 0 ? QStringLiteral("on") : QStringLiteral("off"))
                                              : QString::number(row.defaultValue));
    auto* label = new QLabel(row.label, parent);
    label->setToolTip(tip);
    grid->addWidget(label, gridRow, 0);
    if (row.isSwitch) {
        check_ = new QCheckBox(parent);
        check_->setToolTip(tip);
        check_->setObjectName(QString::fromLatin1(row.field));
        grid->addWidget(check_, gridRow, 1, 1, 2);
        connect(check_, &QCheckBox::toggled, this, [this](bool on) { announce(on ? 1 : 0); });
    } else {
        spin_ = new QSpinBox(parent);
        spin_->setRange(row.low, row.high);
        spin_->setSuffix(unitSuffix(row.unit));
        spin_->setToolTip(tip);
        spin_->setObjectName(QString::fromLatin1(row.field));
        // Typing 120 announces once, on Enter or loss of focus, not for 1, 12 and 120.
        spin_->setKeyboardTracking(false);
        // Widened before subtracting, as high - low can overflow an int. A range of -1000 to 1000
        // spans exactly 2000 and still gets a slider.
        if (row.rangeStated && static_cast<long long>(row.high) - row.low <= kLongestSlider) {
            slider_ = new QSlider(Qt::Horizontal, parent);
            slider_->setRange(row.low, row.high);
            slider_->setToolTip(tip);
            slider_->setObjectName(QString::fromLatin1(row.field) + QStringLiteral("Slider"));
            grid->addWidget(slider_, gridRow, 1);
            connect(slider_, &QSlider::valueChanged, this, [this](int v) { announce(v); });
        }
        grid->addWidget(spin_, gridRow, 2);
        connect(spin_, &QSpinBox::valueChanged, this, [this](int v) { announce(v); });
    }
    reset_ = new QToolButton(parent);
    reset_->setText(QStringLiteral("\u21BA"));
    reset_->setAutoRaise(true);
    reset_->setToolTip(QStringLiteral("Reset %1 to its default").arg(row.label));
    grid->addWidget(reset_, gridRow, 3);
    connect(reset_, &QToolButton::clicked, this, &SettingControl::reset);
    // Comes last because showValue uses reset_; its blockers keep the connections made above
    // silent.
    showValue(row.defaultValue);
}

int SettingControl::value() const {
    if (check_ != nullptr) return check_->isChecked() ? 1 : 0;
    return spin_->value();
}

void SettingControl::showValue(int value) {
    // Without the blockers, setting the spin box after a slider move would run announce again and
    // emit changed twice. QSignalBlocker accepts the null pointers of editors this control does
    // not have.
    const QSignalBlocker a(check_), b(slider_), c(spin_);
    if (check_ != nullptr) check_->setChecked(value != 0);
    if (slider_ != nullptr) slider_->setValue(value);
    if (spin_ != nullptr) spin_->setValue(value);
    reset_->setEnabled(value != row_.defaultValue);
}

void SettingControl::setValue(int value) { showValue(row_.clamp(value)); }

void SettingControl::reset() {
    // At the default nothing is announced, so resetting a whole panel signals only the values that
    // move.
    if (value() == row_.defaultValue) return;
    announce(row_.defaultValue);
}

// User edits and reset both end here. The editors are brought into step before the signal, so a
// receiver of changed() already reads the new number from value().
void SettingControl::announce(int value) {
    value = row_.clamp(value);
    showValue(value);
    emit changed(&row_, value);
}
