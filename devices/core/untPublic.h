#pragma once

// Shared pieces of the device tools; the helpers follow in their own units.
