// Sending a whole configuration document, and editing the daemon's document
// in the person's editor.
#pragma once

#include <string>

#include "control/vdctl/args.h"

namespace vdctl {

// Sends the document in file `name` (relative to where vdctl was started),
// or on standard input for "-", and prints the outcome.
int sendDocumentFile(const Args& args, const std::string& name);

// Opens $VISUAL or $EDITOR (else vi) on the current document and sends it
// when it was saved changed. A refused edit stays in its file, whose name is
// printed.
int editConfig(const Args& args);

}  // namespace vdctl
