#pragma once

#include <QLatin1String>

// `object` with its object name set: the name tests and scripts find a control by.
template <class T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}
