// The folders a run of ventrix-batch meets: the folders named on its command
// line and those its walk went into, the folder of each file named, and the
// folders under -o that mirror them. Each is met once by its path and known
// from then on by its device and inode, and everything in it is read and made
// relative to it: a folder renamed or swapped for a link during the run moves
// nothing. Only so many stay open (the run's budget of descriptors); one
// closed meanwhile is opened again from the folder above it (or by ".." from
// one below), and taken only while it is the same folder.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folders.h"

enum class FolderKind : uint8_t {
  kNamed,       // a folder PATH, opened as named
  kOutputPath,  // the folder of a file PATH, opened by an output path's link rule
  kWalked,      // a folder in a walked one, never a link
  kMirror,      // under -o: one that stands (links as for an output's name) or is made
};

struct RunFolder {
  FolderKind kind = FolderKind::kNamed;
  int parent = -1;     // the folder it is in, in the table; -1 for one met by its path
  std::string name;    // its name there, or its path
  bool stands = true;  // a mirror folder to be made does not, until made
  FileIdentity identity;
  int permissions = -1;  // its bits, where known
  // A mirror folder made: its bits for good (given once the run is done, when
  // they differ from those it was filled with), and whether it was.
  bool made = false;
  int finalPermissions = -1;
  bool filled = false;  // a source's files were put in it
  int mirrors = -1;     // a mirror folder: the folder whose bits it takes; -1 its PATH's
  // A folder that cannot be had (its path refused, or made in vain): the
  // system's error, and from then on it is not tried again.
  bool unusable = false;
  int error = 0;
  // While open.
  FolderHandle handle = kNoFolder;
  int pins = 0;
  bool listed = false;  // in the list of those that may be closed
  std::list<int>::iterator place;
};

struct FolderTable {
  std::vector<RunFolder> folders;
  // The most kept open while no one uses them; more stand open only while in
  // use.
  size_t capacity = 64;
  std::mutex mutex;
  std::list<int> closable;  // open and unused, the least recently used first
  size_t open = 0;
};

// Adds a folder, open as `handle` (kept by the table from then on, or
// kNoFolder for one not opened yet), pinned by its adder when open.
int AddFolder(FolderTable& table, RunFolder folder, FolderHandle handle);

// The folder of an output path, as a file PATH's folder or as -o names it:
// its folders followed by the link rule of outputs' paths; the folder, or one
// that cannot be had (with the system's error) when the path refuses or does
// not lead to a folder. For -o (makeMissing), the deepest folder that stands
// stays open for the whole run (the path may lead elsewhere later), with a
// mirror folder (kMirror) to be made for each component below it, taking the
// bits of the folder `mirrors`.
int AddOutputFolder(FolderTable& table, const std::string& path, bool makeMissing, int mirrors);

// The mirror folder `name` in `parent`, once in the table: one that stands
// there (a link only when ours), or one to be made when first used.
int MirrorFolder(FolderTable& table, int parent, const std::string& name, int mirrors);

// The folder open, pinned until ReleaseFolder: opened again when it was
// closed, a mirror folder made (with its folders above) when it does not
// stand. kNoFolder with the system's error (0 when it is no longer the folder
// it was) when it cannot be had.
FolderHandle AcquireFolder(FolderTable& table, int index, int& error);

// The same for a folder known to be above an open one, `below`: opened again,
// when it was closed, by "..".
FolderHandle AcquireFolderAbove(FolderTable& table, int index, FolderHandle below, int& error);

void ReleaseFolder(FolderTable& table, int index);

// A source's files were put in the folder: it is not empty at the end.
void NoteFolderFilled(FolderTable& table, int index);

// Closes every folder no one uses: a run short of descriptors gives them back.
void CloseUnusedFolders(FolderTable& table);

// A folder's place for telling outputs apart: its device and inode, or for a
// mirror folder still to be made, the place of the first above it that
// stands and the names below.
std::string FolderPlace(const FolderTable& table, int index);

// At the end of the run: each mirror folder made that holds nothing is
// removed (looked at only where no source's files went into it nor into a
// folder below it), the others get their bits for good; then every folder
// is closed.
void FinishFolders(FolderTable& table);
