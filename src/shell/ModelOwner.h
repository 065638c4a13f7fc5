#pragma once

#include <QObject>
#include <QtGlobal>

#include <type_traits>

class QWidget;

namespace varnelle {

// The owner of a wait on a worker (OwnedFuture, OwnedRun) is a model, never a widget. The wait
// ends early when a QPointer to its owner reads empty, and QObject's destructor empties it only
// after QWidget's destructor has deleted the widget's children: a widget would resume its flow
// while half gone, with a pointer that still reads alive, and the flow would then block the
// interface thread on a worker that has not ended.
//
// Refused at compile time where the owner's type is known, at run time where only a QObject*
// is. The compile-time test asks std::is_base_of against QWidget as merely declared above, so
// this header stays free of Qt Widgets: the trait needs only the owner's type complete, and a
// class deriving from QWidget can be defined only where QWidget is, so in a translation unit
// that never sees QWidget's definition no owner is a widget and "false" is the right answer.
template <typename Owner> QObject* modelOwner(Owner* owner)
{
    static_assert(std::is_base_of_v<QObject, Owner>, "the owner of a wait is a QObject model");
    static_assert(!std::is_base_of_v<QWidget, Owner>,
                  "a widget cannot own a wait on a worker: its children go before its QPointers "
                  "empty, so the flow would resume half gone; let the widget's model own it");
    QObject* object = owner;
    if (object && object->isWidgetType())
        qFatal("A widget cannot own a wait on a worker (%s): its children go before its "
               "QPointers empty, so the flow would resume half gone; let its model own it.",
               object->metaObject()->className());
    return object;
}

} // namespace varnelle
