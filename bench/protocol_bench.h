#pragma once

namespace brevold {

// Registers the Protocol/ cases (protocol_bench.cpp).
void registerProtocolCases();

} // namespace brevold
