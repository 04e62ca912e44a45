// The job's refusals that stop it with "": a panel above the working-size limits (seen
// before any input is opened), a writer that cannot be set up, and an input whose
// picture cannot be scaled into its place; each says which and why.
#pragma once

#include "Vexa_Toolbox.h"

class myMovie;

// True (after its line) when the job's requested working size is above the limits.
bool refusePanelSize(const CompositeJob& job);

// The line of an input that cannot be scaled: role "foreground", "background", "overlay".
void logNotScalable(const myMovie& movie, const char* role, const char* path);

// The line of a writer whose set-up failed with status.
void logWriterNotSetUp(int status, int width, int height);
