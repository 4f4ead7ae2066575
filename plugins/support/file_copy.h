// Copying a file between device folders without following links.
#pragma once

#include <string>

#include "stop_signal.h"

namespace vdplugin {

enum class CopyResult { Copied, Failed, Stopped };

// Copies the regular file `name` of the folder `fromDir` to `toName` in
// `toDir`. The copy is written to a temporary file that is renamed into
// place, so it is whole or absent; it holds at most the bytes the source had
// when the copy began (a file that grows meanwhile cannot make it endless);
// it gets the source's modification time. Only the source's data is
// written: its holes stay holes in the copy. A link, FIFO or device at `name`
// is not copied. A raised `stop` ends the copy between two chunks.
CopyResult copyFileAt(int fromDir, const std::string& name, int toDir, const std::string& toName,
                      const StopSignal& stop);

}  // namespace vdplugin
