#pragma once
// Loading the resources of res/ as toolkit objects.

#include <QIcon>
#include <QString>

// The icon group nId with all its sizes; a null icon when there is none.
QIcon LoadIconResource(unsigned nId);
// String nId of the string table; empty when there is none.
QString LoadStringResource(unsigned nId);
