// The particle quick materials' vertex: particle vertices are already in world
// space (the world matrix is the identity), so the world, view and projection
// matrix (rows in c0-c3) takes them to clip space. Colour and texture
// coordinate pass on, with the distance fog of the world techniques (c8-c12,
// world_vertex.glsli). Every quad of the particle mesh is six vertices, corners
// A B C and A C D of its outline, so the vertex number gives the corner at
// (-1, -1), (1, -1), (1, 1), (-1, 1) that the soft edge fades by. Lit materials
// also pass the quad's three axes (texture coordinates 1-3: across, along and
// out of the quad).
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
layout(location = ATTR_TEXCOORD1) in vec4 axisAcross;
layout(location = ATTR_TEXCOORD2) in vec4 axisAlong;
layout(location = ATTR_TEXCOORD3) in vec4 axisOut;
out vec4 vColour;
out vec2 vUv;
out vec2 vCorner;
out vec3 vAcross;
out vec3 vAlong;
out vec3 vOut;
out float vFog;

const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                 vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main()
{
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position, 1.0);
	vColour = colour;
	vUv = uv;
	vCorner = kCorners[gl_VertexID % 6];
	vAcross = axisAcross.xyz;
	vAlong = axisAlong.xyz;
	vOut = axisOut.xyz;
	vec4 viewPosition = mat4(vc[8], vc[9], vc[10], vc[11]) * vec4(position, 1.0);
	vFog = vc[12].w != 0.0 ? clamp((viewPosition.z - vc[12].x) * vc[12].z, 0.0, 1.0) : 0.0;
}
