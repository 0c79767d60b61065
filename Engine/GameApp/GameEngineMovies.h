#pragma once

// Connects the movie players to the frame loop, the object cache and the
// file system.
void InstallMovieHooks();
