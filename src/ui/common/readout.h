#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace tramilo {

// A measurement as the readouts show it: what a double prints as with full
// precision, as a C program would with %.15g.
QString readoutText(double v);

// Puts a measurement into a readout. A long value shows its leading digits,
// which matter most; the rest scrolls.
void showReadout(QLineEdit& readout, double v);

// A read-only field for one measurement, known to screen readers by `name`,
// its tooltip saying what it measures.
QLineEdit* makeReadout(const QString& name, const QString& tip, QWidget* parent);

}  // namespace tramilo
