// The system the desktop program is built for, as texts name it ("Get the Linux app"), and the name
// of the Blender program file on it. Texts of the browser edition that point to the desktop
// program take the name from here too.
export const DESKTOP_PLATFORM = "Linux";
export const BLENDER_PROGRAM_FILE = "blender";
