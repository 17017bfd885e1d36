#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>

// The windows as assistive technology meets them: only through Qt's
// accessibility interfaces, the way the AT-SPI bridge reads and drives them,
// never through the widgets' own functions.
namespace tramilo::test {

// Whether a screen reader announces `w` by `name`. On Linux Qt names a combo
// box after its current entry and leaves its caption to the labelled-by
// relation, so the name counts when one of the labels it points at begins
// with it ("Vitesse  :" for "Vitesse").
inline bool announcedAs(QWidget* w, const QString& name)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface) return false;
    if (iface->text(QAccessible::Name) == name) return true;
    for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
        if (label && label->text(QAccessible::Name).startsWith(name)) return true;
    }
    return false;
}

// What keeps a screen reader from finding the lists of `window` by `names`:
// a name that announces no list or more than one, a list that none of them
// announces. Empty when each name announces exactly one list and every list
// has its name.
inline QString listsNotAnnounced(QWidget& window, const QStringList& names)
{
    QStringList faults;
    const QList<QComboBox*> lists = window.findChildren<QComboBox*>();
    for (const QString& name : names) {
        const auto n = std::count_if(lists.begin(), lists.end(), [&](QComboBox* l) { return announcedAs(l, name); });
        if (n != 1) faults << QStringLiteral("%1 lists announced as \"%2\"").arg(n).arg(name);
    }
    for (QComboBox* l : lists) {
        if (std::none_of(names.begin(), names.end(), [l](const QString& name) { return announcedAs(l, name); }))
            faults << QStringLiteral("%1 announced as \"%2\"")
                          .arg(l->objectName(), QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name));
    }
    return faults.join(QStringLiteral("; "));
}

// The toggle a screen reader offers for a check box: the tick changes with no
// click behind it.
inline bool toggleByAction(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QAccessibleActionInterface* action = iface ? iface->actionInterface() : nullptr;
    if (!action || !action->actionNames().contains(QAccessibleActionInterface::toggleAction())) return false;
    action->doAction(QAccessibleActionInterface::toggleAction());
    return true;
}

// The whole text of an edit replaced as dictation or an on-screen keyboard
// does it, bypassing the keyboard.
inline bool replaceTextByAction(QWidget* w, const QString& text)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QAccessibleEditableTextInterface* editable = iface ? iface->editableTextInterface() : nullptr;
    QAccessibleTextInterface* shown = iface ? iface->textInterface() : nullptr;
    if (!editable || !shown) return false;
    editable->replaceText(0, shown->characterCount(), text);
    return true;
}

// Text put in at `offset` the same way.
inline bool insertTextByAction(QWidget* w, int offset, const QString& text)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QAccessibleEditableTextInterface* editable = iface ? iface->editableTextInterface() : nullptr;
    if (!editable) return false;
    editable->insertText(offset, text);
    return true;
}

// The one element of `window` that assistive technology knows by this name,
// found by walking the accessibility tree from the window down as a screen
// reader does; nullptr when there is none or more than one.
inline QAccessibleInterface* accessibleNamed(QWidget& window, const QString& name)
{
    QAccessibleInterface* found = nullptr;
    int matches = 0;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node) return;
        if (node->text(QAccessible::Name) == name) {
            found = node;
            ++matches;
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&window));
    return matches == 1 ? found : nullptr;
}

// A button pressed as a screen reader presses it: through its press action.
inline bool pressByAction(QAccessibleInterface* button)
{
    QAccessibleActionInterface* action = button ? button->actionInterface() : nullptr;
    if (!action || !action->actionNames().contains(QAccessibleActionInterface::pressAction())) return false;
    action->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// The whole text an element shows, as a screen reader reads it.
inline QString accessibleText(QAccessibleInterface* element)
{
    QAccessibleTextInterface* text = element ? element->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QString();
}

}  // namespace tramilo::test
