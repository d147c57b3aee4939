// What the screen tests of both systems start from: the model alone, cleared,
// and a screen whose every cell differs, so that a moved or lost cell shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/screen.h"

inline void FillDistinct() {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      SetCursor(r, c);
      PutCharAttr(static_cast<uint8_t>('A' + r), static_cast<uint8_t>(c));
    }
}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    ClearScreen();
    SetCursor(0, 0);
  }
};
