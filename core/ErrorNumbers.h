#pragma once

// The numbers failures carry, as the error report shows them and as the windows test
// them: the system's own numbers, kept so that a site's support recognises them.
namespace ErrorNumbers
{

inline constexpr long SubscriptOutOfRange = 9;
inline constexpr long TypeMismatch = 13;
inline constexpr long FileNotFound = 53;
inline constexpr long DiskFull = 61;
inline constexpr long PermissionDenied = 70;
inline constexpr long PathFileAccess = 75;
// A failure of a library or the system, reported with its own text.
inline constexpr long AutomationError = 440;
inline constexpr long InvalidPicture = 481;
inline constexpr long PortNotOpen = 8018;
inline constexpr long NoCurrentRecord = 3021;
inline constexpr long Duplicate = 3022;
// A write the database refused for its own rules (0x80040E14).
inline constexpr long RefusedWrite = -2147217900;
// The row to update or delete is gone (0x80040E38).
inline constexpr long RowNotFound = -2147217864;
// The database or a server could not be reached (0x80004005).
inline constexpr long Unreachable = -2147467259;
// Something that is not a failure type of the program (0x8000FFFF).
inline constexpr long Unexpected = -2147418113;

} // namespace ErrorNumbers
