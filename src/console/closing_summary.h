// The closing explanation of the four files.
#pragma once

#include <string_view>

void ShowClosingSummary(std::string_view sourceName, std::string_view strippedName,
                        std::string_view expandedName, std::string_view graphicsName);
