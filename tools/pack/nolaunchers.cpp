// A pack tool built without the launchers (no TOVALIN_LAUNCHERS): it takes
// --launcher only.
#include "tools/pack/launchers.h"

namespace pack {

byteView carriedLauncher(size_t) {
    return byteView();
}

}  // namespace pack
