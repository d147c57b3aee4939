// The Windows console: key events instead of line input, the screen drawn in
// the window, and the console given back as it was found, also when the run
// is interrupted (Ctrl-C, Ctrl-Break, the window closed).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

// The exit statuses of the POSIX build for the same interruptions: 128 and
// the number of SIGINT, SIGQUIT, SIGHUP and SIGTERM.
constexpr int kInterruptedStatus = 128 + 2;
constexpr int kBrokenOffStatus = 128 + 3;
constexpr int kClosedStatus = 128 + 1;
constexpr int kEndedStatus = 128 + 15;

struct ConsoleState {
  HANDLE input = INVALID_HANDLE_VALUE;   // the console's input, when keys come from it
  HANDLE screen = INVALID_HANDLE_VALUE;  // the screen buffer drawn on
  int screenFd = -1;
  bool ownScreenHandle = false;  // opened here (CONOUT$), not standard output
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD attributes = 0;
  bool screenFound = false;  // the modes and looks above were read
};
ConsoleState state;

std::atomic<bool> started{false};
std::atomic<bool> endingByEvent{false};

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// Gives the console back: modes, code pages, cursor and colours as found; the
// screen stays, the cursor at the screen's cursor (after an interruption, or
// whenever the note shows, on the row below the screen or the note).
void GiveBack(bool fromEvent) {
  if (!started.exchange(false)) return;
  const int noteRow = ScreenNoteRow();
  AttachScreenTerminal(-1);
  if (state.input != INVALID_HANDLE_VALUE) SetConsoleMode(state.input, state.inputMode);
  if (state.screenFound) {
    SetConsoleMode(state.screen, state.outputMode);
    SetConsoleCP(state.inputCodePage);
    SetConsoleOutputCP(state.outputCodePage);
    SetConsoleCursorInfo(state.screen, &state.cursor);
    SetConsoleTextAttribute(state.screen, state.attributes);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(state.screen, &info)) {
      int row = -1;
      if (noteRow >= 0)
        row = noteRow + 1;
      else if (fromEvent)
        row = kScreenRows;
      else if (CursorColumn() != 0)
        row = CursorRow() + 1;  // a message ends mid-row: the prompt goes below it
      if (row >= 0) {
        const SHORT bottom = static_cast<SHORT>(info.dwSize.Y - 1);
        SHORT y = static_cast<SHORT>(info.srWindow.Top + row);
        SetConsoleCursorPosition(state.screen, {info.srWindow.Left, y < bottom ? y : bottom});
      }
    }
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int status;
  switch (event) {
    case CTRL_C_EVENT: status = kInterruptedStatus; break;
    case CTRL_BREAK_EVENT: status = kBrokenOffStatus; break;
    case CTRL_CLOSE_EVENT: status = kClosedStatus; break;
    default: status = kEndedStatus; break;
  }
  // Gives the console back and drops half-written output, as the POSIX
  // build does on a signal.
  endingByEvent = true;
  RunProcessEndHooks();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace

void StartEndingSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void StartTerminal() {
  static bool once = false;
  if (once) return;
  once = true;

  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool keysFromConsole = IsConsole(input);
  // The screen is the console even when one of standard input and output is
  // redirected; with both redirected there is only the model.
  int fd = -1;
  if (IsConsole(output)) {
    state.screen = output;
    fd = 1;
  } else if (keysFromConsole) {
    HANDLE opened =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
      fd = _open_osfhandle(reinterpret_cast<intptr_t>(opened), _O_BINARY);
      if (fd < 0)
        CloseHandle(opened);
      else
        state.screen = opened;
    }
  }
  state.screenFd = fd;

  if (fd >= 0) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    state.screenFound = GetConsoleMode(state.screen, &state.outputMode) &&
                        GetConsoleCursorInfo(state.screen, &state.cursor) &&
                        GetConsoleScreenBufferInfo(state.screen, &info);
    state.attributes = info.wAttributes;
    state.inputCodePage = GetConsoleCP();
    state.outputCodePage = GetConsoleOutputCP();
  }
  if (keysFromConsole && GetConsoleMode(input, &state.inputMode)) state.input = input;

  AtProcessEnd(RestoreTerminal);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  started = true;
  if (state.input != INVALID_HANDLE_VALUE) {
    // Keys one by one and unechoed, resizes reported; Ctrl-C still
    // interrupts (processed input stays).
    DWORD mode = state.inputMode;
    mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                ENABLE_VIRTUAL_TERMINAL_INPUT);
    mode |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
    SetConsoleMode(input, mode);
  }
  if (fd >= 0) {
    // Cells are written whole: no wrapping or scrolling by the console.
    SetConsoleMode(state.screen, state.outputMode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
    AttachScreenTerminal(fd);
  }
}

void RestoreTerminal() {
  const bool fromEvent = endingByEvent;
  if (started && !fromEvent) ShowScreen();
  GiveBack(fromEvent);
}
