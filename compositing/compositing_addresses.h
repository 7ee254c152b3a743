#pragma once
// The remote-address roots of the compositing managers, entered into the toolkit's address grammar
// by each manager's constructor.
//
// Track manager: "/qel/trackmanager"; "/qel/track[/n[/name | /layer/l[/...]]]"; "/qel/fixture/n[/...]"
// (layers counted over the tracks, four to a track; a missing layer is made); and the addresses of
// widgets inside layers and clips on tracks. Layer manager: "/qel/layermanager". Renderer:
// "/qel/render", "/qel/render/name" and the final effect's controls.

void register_track_addresses();
void register_layermanager_address();
void register_render_addresses();
