// Drawing the diagram.
export {};
