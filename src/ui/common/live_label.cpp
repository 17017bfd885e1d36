#include "ui/common/live_label.h"

#include <QAccessible>
#include <QLabel>
#include <QTextDocumentFragment>

namespace tramilo {

void setLiveLabelText(QLabel& label, const QString& text)
{
    if (label.text() == text) return;
    label.setText(text);
    // Links and colours are for the eye; a screen reader reads the words.
    const QString spoken =
        Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    label.setAccessibleDescription(spoken);
    QAccessibleEvent changed(&label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace tramilo
