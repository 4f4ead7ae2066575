// Sending a whole configuration document, and editing the daemon's document
// in the person's editor.
#pragma once

#include <string>

#include "control/vdctl/args.h"

namespace vdctl {

// Sends `text` as the daemon's new document and prints the outcome.
int sendDocument(const Args& args, const std::string& text);

// Opens $VISUAL or $EDITOR (else vi) on the current document and sends it
// when it was saved changed. A refused edit stays in its file, whose name is
// printed.
int editConfig(const Args& args);

}  // namespace vdctl
