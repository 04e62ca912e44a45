// Start and stop of the movie toolbox, its version and its directories.
//
// Starts and stops are counted: InitializeQTML/TerminateQTML and EnterMovies/ExitMovies
// each nest, and a stop with nothing started does nothing. Movie and compression calls
// made while the toolbox is not started fail with qtmlUninitialized.
#pragma once

#include "platform/quicktime/QTTypes.h"

OSErr InitializeQTML(long flags);
void TerminateQTML();
OSErr EnterMovies();
void ExitMovies();

// True while both InitializeQTML and EnterMovies have been started and not stopped.
bool qtMoviesStarted();

// Answers the layer's own version for 'qtim' (digits in bits 24-27, 20-23, 16-19).
OSErr Gestalt(OSType selector, long* response);

// Fill buffer (size bytes) with a directory of this installation; return its length,
// or 0 with GetLastError() telling why.
unsigned long GetQTApplicationDirectory(char* buffer, unsigned long size);
unsigned long GetQTComponentDirectory(char* buffer, unsigned long size);
unsigned long GetQTExtensionDirectory(char* buffer, unsigned long size);
unsigned long GetQTSystemDirectory(char* buffer, unsigned long size);

namespace qt::testing {
// The next InitializeQTML (or EnterMovies) fails with this code once.
void failNextInitializeQTML(OSErr code);
void failNextEnterMovies(OSErr code);
// Gestalt answers this response instead of the layer's own version (nullptr: own).
void overrideGestaltResponse(const long* response);
// Current start counts, for checks that every start was stopped.
int qtmlStarts();
int movieStarts();
}  // namespace qt::testing
