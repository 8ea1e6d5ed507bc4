#pragma once

// The program's fixed identity texts, kept in one place.
namespace zarvel::app {

// Captions message boxes that have no title of their own.
inline constexpr char kTitle[] = "ZARVEL调试软件";
inline constexpr char kVersion[] = "V1.0";
// The maker's web address as shown; the splash opens it as http://www.orvanta.example.
inline constexpr char kMakerWebAddress[] = "www.orvanta.example";
// The desktop identity and the application name.
inline constexpr char kExecutableName[] = "zarvel-console";

}  // namespace zarvel::app
