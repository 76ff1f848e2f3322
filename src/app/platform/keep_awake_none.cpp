// Systems with neither D-Bus nor their own power calls: nothing keeps the computer awake.
#include "app/keep_awake.h"

namespace kestrova::app {

std::shared_ptr<KeepAwake> make_keep_awake() {
    return nullptr;
}

}  // namespace kestrova::app
