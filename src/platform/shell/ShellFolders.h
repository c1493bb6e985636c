// Known folders, drives, the user, program version texts, file associations and the Flash
// Player trust folder, as the desktop of this system lays them out.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/FileApi.h"  // WriteFileAtomic, which the shell's callers use
#include "platform/rtl/UString.h"

// The folder that holds the users' home folders (the parent of this user's home), with a
// trailing '/'.
WideString UserProfilesFolder();
// The logged-on user's login name.
WideString LogonUserName();

// True when the path lies on a local file system (a disk or removable medium), false for
// network file systems and for paths that do not exist.
bool IsLocalFileSystemPath(const WideString& path);

// A value of a program file's version record: "\VarFileInfo\Translation" gives the first
// translation as eight hex digits (language, then code page), "\StringFileInfo\<key>\<name>"
// a string value. The record is the program's embedded VERSION resource, text lines of
// "<query>=<value>"; only the running program's own record can be read. False when the
// file has no record or the record has no such value.
bool QueryFileVersionValue(const WideString& fileName, const WideString& query, WideString& value);

// File associations as desktop entries and MIME types below $XDG_DATA_HOME: true when a
// MIME type with the glob "*<ext>" is already known there (by any program).
bool FileAssociationExists(const WideString& ext);
// Registers ext (".rwp") as progId ("RLW.ProjectFile") opened by program with the file as
// its one argument. False when the files cannot be written.
bool RegisterFileAssociation(const WideString& ext, const WideString& progId, const WideString& program);

// The per-user folder the Flash Player reads its trust files from, with a trailing '/'.
WideString FlashPlayerTrustFolder();
