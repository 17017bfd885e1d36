#pragma once

#include <QString>

class QLabel;

namespace tramilo {

// A label known to screen readers by a fixed name ("Durée d'enregistrement")
// whose text tells a state or a progress. The name alone would be all a
// screen reader hears, so the text (without its markup) becomes the label's
// accessible description, and assistive technology is told that the label
// changed, as it is told of a label whose name changes.
void setLiveLabelText(QLabel& label, const QString& text);

}  // namespace tramilo
