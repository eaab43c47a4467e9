#pragma once

#include <QLatin1String>

// A component, given its name as objectName(), by which tests find it.
template <class T>
T* Named(T* component, const char* name)
{
    component->setObjectName(QLatin1String(name));
    return component;
}
