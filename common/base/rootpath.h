// The one place that turns a fixed path of the suite or of Linux into the path
// to open. Production leaves QX_ROOT unset; tests and the demo point it at a
// tree of their own so that nothing real is ever read or written.
#ifndef QX_ROOTPATH_H
#define QX_ROOTPATH_H

#include <string>

// Returns $QX_ROOT followed by fixedPath (fixedPath unchanged when QX_ROOT is
// unset or empty). fixedPath is an absolute path such as "/var/qxserver/registry.ini".
std::string qxPath(const char* fixedPath);
std::string qxPath(const std::string& fixedPath);

// Paths a library builds once and keeps hold while this number stays. It
// grows with every qxRootChanged(): production never changes QX_ROOT, test
// fixtures do (through qxRootChanged) for every tree they lay out.
unsigned long qxRootGeneration();
void qxRootChanged();

#endif
