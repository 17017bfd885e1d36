/*
 * Formats doubles for read-only line edits: makeReadout() builds the field and showReadout() fills
 * it through readoutText().
 */
#include "ui/common/readout.h"

#include <QLineEdit>

namespace tramilo {

namespace {

// Wide enough for "-1234.56789012345" in the usual fonts.
constexpr int kReadoutWidth = 88;

}  // namespace

QString readoutText(double v) { return QString::number(v, 'g', 15); }

void showReadout(QLineEdit& readout, double v)
{
    readout.setText(readoutText(v));
    // setText() leaves the cursor at the end, which would scroll a long value to its last digits.
    readout.setCursorPosition(0);
}

QLineEdit* makeReadout(const QString& name, const QString& tip, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(name);
    edit->setToolTip(tip);
    edit->setReadOnly(true);
    edit->setMinimumWidth(kReadoutWidth);
    return edit;
}

}  // namespace tramilo
