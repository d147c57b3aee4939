// SHA-256 and base64, for the hashes a page's Content-Security-Policy gives
// its own script and style sheet: a browser runs only what they name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<uint8_t, 32> Sha256(std::string_view bytes);

// Base64 with padding (RFC 4648).
std::string Base64(std::string_view bytes);

// "sha256-" and the base64 of the text's SHA-256, as a policy names it.
std::string PolicyHash(std::string_view text);
