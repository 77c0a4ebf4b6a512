#include "engine/CWatchDog.h"

namespace lumora {

bool CWatchDog::Create() {
    m_window = std::make_unique<platform::Window>([](const platform::Message&) { return std::int64_t{0}; });
    return m_window->id() != 0;
}

}  // namespace lumora
