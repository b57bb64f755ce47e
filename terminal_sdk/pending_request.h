#pragma once

#include <cstdint>

namespace pairvane {

// A request on the wire whose reply has not been read yet: what its reply must echo.
struct TPendingRequest {
    std::uint16_t command = 0;
    std::uint32_t sequence = 0;
};

}  // namespace pairvane
