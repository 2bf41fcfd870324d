// Reading inventory workbooks.
export {};
