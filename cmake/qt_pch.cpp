// Carries the shared precompiled header of the window code; nothing of its own.
