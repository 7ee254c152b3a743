#pragma once
// The remote-address roots of the show, entered into the toolkit's address grammar by the
// constructors of the editor and the set.
//
// Editor: "/qel/editor"; "/qel/preload/n", "/qel/preload/n/name", "/qel/preload/name/n",
// "/qel/preload/name"; "/qel/playlist/name". Set: "/qel/set".

void register_editor_addresses();
void register_set_address();
