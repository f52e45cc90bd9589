// The copyright both version resources carry, as LICENSE states it.
#pragma once
#define WAKUSEN_COPYRIGHT "Copyright (c) 2026 The wakusen developers"
