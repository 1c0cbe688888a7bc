// The components a level's plain game object starts with, before those its node's keys add (a "Model" key adds its
// model). Our venue's props need nothing else.
#0x735A20BA = []

// A level light's object stands at its node; the light it gives is the level lights' own, so it carries no component.
LevelLight_Composite_Structure = []
