// The program's year and version, in one place for the splash and about box.
#pragma once

// The year and version shown by the splash and the about box.
inline const char* switchdeskYear() { return "2026"; }
inline const char* switchdeskVersion() { return "1.0"; }
